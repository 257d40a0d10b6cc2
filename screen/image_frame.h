// The image cell: one picture, or one still frame of a movie, stretched to the cell or zoomed,
// cropped and panned, with an optional file-name caption.
#pragma once

#include "screen/sbase_frame.h"

#include <string>

class TImageFrame : public TSBaseFrame
{
public:
    explicit TImageFrame(QWidget* owner = nullptr);
    ~TImageFrame() override;

    void LoadContent(int& movieFrame) override;
    void RefreshCaption() override;

    // fileName := file, contentAssigned := true: the cell loads this file when revealed.
    void SetFileName(const std::string& file);
    // Item of the rescale-filter option: 0 none, 1 fast linear, 2 bilinear, anything else Bell.
    void SetZoomFilterOption(int item);

    std::string fileName;
    bool resampleToView = false;
    unsigned char zoomFilter = 9; // 0 none, 9 fast linear, 10 bilinear, 3 Bell
    bool cropEnabled = false;
    int shrinkLimitPercent = 50; // -1: a random limit
    int cropGoal = 0;            // 0 fit small dimension, 1 fit entire image, 2 small images fit
};
