# Warnings and sanitizers shared by every target of the project.
add_library(vl_options INTERFACE)
target_compile_options(vl_options INTERFACE -Wall -Wextra -Wpedantic
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)

# Fuzzing without AddressSanitizer and UndefinedBehaviorSanitizer would miss every out-of-bounds read
# that does not crash, so a fuzz build always has both.
if(VL_FUZZ AND NOT VL_TSAN)
  set(VL_SANITIZE ON)
endif()
if(VL_SANITIZE AND VL_TSAN)
  message(FATAL_ERROR "VL_SANITIZE and VL_TSAN cannot be combined")
endif()
if(VL_SANITIZE)
  # float-cast-overflow is not part of gcc's "undefined" group: a float converted to an int it does
  # not fit is undefined behaviour too.
  set(VL_SAN_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                   -fno-sanitize-recover=undefined,float-cast-overflow)
  add_compile_options(${VL_SAN_FLAGS})
  add_link_options(${VL_SAN_FLAGS})
endif()
if(VL_TSAN)
  set(VL_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${VL_SAN_FLAGS})
  add_link_options(${VL_SAN_FLAGS})
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Headers are included by folder: #include "utility/zk_text.h".
target_include_directories(vl_options INTERFACE ${PROJECT_SOURCE_DIR})
