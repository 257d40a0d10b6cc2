// What the program leaves to the end of its process: the picture lists and the rescans still
// running when the program ends. Nothing here is freed or waited for; the process ends with it.
// Freeing a million entries one by one, or waiting for a rescan's thread to free its own, held
// the end up by a tenth of a second. Kept reachable, so that leak checks see no leak. Qt-free.
#pragma once

#include <memory>

#include "collections/config_manager.h"
#include "collections/list_rescan.h"

// The list keeps its settings and is left empty; its entries stay as they are.
void LeaveToProcessEnd(ZkConfigEntryManager& list);
// Asked to stop, and left running.
void LeaveToProcessEnd(std::unique_ptr<ListRescan> rescan);
