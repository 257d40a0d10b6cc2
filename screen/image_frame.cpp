#include "screen/image_frame.h"

TImageFrame::TImageFrame(QWidget* owner) : TSBaseFrame(owner) {}

TImageFrame::~TImageFrame() = default;

void TImageFrame::LoadContent(int&)
{
    contentAssigned = false;
}

void TImageFrame::RefreshCaption() {}

void TImageFrame::SetFileName(const std::string& file)
{
    fileName = file;
    contentAssigned = true;
}

void TImageFrame::SetZoomFilterOption(int item)
{
    switch (item) {
    case 0:
        zoomFilter = 0;
        break;
    case 1:
        zoomFilter = 9;
        break;
    case 2:
        zoomFilter = 10;
        break;
    default:
        zoomFilter = 3;
        break;
    }
}
