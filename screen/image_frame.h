// The image cell: one picture, or one still frame of a movie, stretched to the cell or zoomed,
// cropped and panned, with an optional file-name caption.
#pragma once

#include "screen/picture_fit.h"
#include "screen/resample.h"
#include "screen/sbase_frame.h"

#include <QImage>
#include <QRectF>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class PictureAhead;
struct PixelRequest;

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

    // Loads `file` (empty: the assigned file) and fits it; a movie shows the hinted frame when
    // the hint lies inside its range, else a random one, and movieFrame becomes that frame. Only
    // the header is read here; the pixels come from a worker and are shown once they arrive.
    void LoadFile(const std::string& file, int& movieFrame);
    // Pixels were asked of a worker and have not arrived yet.
    bool PixelsPending() const { return pixelsPending_; }
    // The last load found no picture: the file was gone or unreadable, or its pixels could not be
    // decoded. The cell shows the background.
    bool ContentFailed() const { return failed_; }
    // Lets messages run until no image cell of `cells` waits for its pixels (the list is read
    // afresh each time, so the messages may change it), until `stop` says so, or for half a
    // minute at the most.
    static void WaitForPictures(const std::vector<TSBaseFrame*>& cells, const std::function<bool()>& stop);
    static bool IsMovieFile(const std::string& file);
    // Zoom in percent for the crop goal; the same after the shrink limit.
    double ComputeGoalZoom() const;
    double ComputeCropZoom() const;
    // Pans (or centres between bands) the picture at `zoom`; with resample, only the shown part
    // stays, rendered at the shown size.
    void CropAndPan(double zoom, bool resample);
    void ShowCaption(const std::string& file);
    void RemoveCaption();

    // The view: the cell less one pixel on each side.
    QRect ViewRect() const;
    // The picture's full size from its header, upright (0 x 0 when nothing is loaded), and what
    // the view holds once the pixels arrived: the shown part at the smallest halving that covers
    // the zoom, or with resampling only the rendered shown part.
    QSize PictureSize() const { return fullSize_; }
    const QImage& HeldPixels() const { return picture_; }
    // Zoom, offsets and bands of the view as the last fit left them.
    const CropPlacement& ViewPlacement() const { return view_; }
    // Renders made for painting since the cell was created: one per picture, part, size and filter.
    int PaintRenders() const { return paintRenders_; }

    std::string fileName;
    bool resampleToView = false;
    unsigned char zoomFilter = 9; // 0 none, 9 fast linear, 10 bilinear, 3 Bell
    bool cropEnabled = false;
    int shrinkLimitPercent = 50; // -1: a random limit
    int cropGoal = 0;            // 0 fit small dimension, 1 fit entire image, 2 small images fit
    QLabel* caption = nullptr;   // present only while a file name is shown

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The picture's part shown in the view and where: source in full-size pixels, target in view
    // pixels; empty when nothing shows.
    struct Mapping
    {
        QRectF source;
        QRect target;
    };
    Mapping ShownMapping() const;
    // Asks the worker for the pixels; they arrive in PixelsArrived.
    void RequestPixels(const PixelRequest& request);
    void PixelsArrived(const PictureAhead* from);
    void DropAhead();
    void ClearPicture();
    ResampleFilter Filter() const;

    std::shared_ptr<PictureAhead> ahead_; // the file's header and pixels, on a worker
    bool pixelsPending_ = false;
    bool failed_ = false;
    int movieFrame_ = 0; // the frame a movie shows
    QSize fullSize_;
    QImage picture_;       // the shown part at a reduced scale, or the rendered shown part
    QRectF pictureRegion_; // the part of the picture (in `pictureSpace_` pixels) that picture_ holds
    QSize pictureSpace_;   // the picture the view zooms: the full size, or the rendered bitmap's
    CropPlacement view_;
    bool stretch_ = false;
    int paintRenders_ = 0;
    // The last painted part, so that a repaint with nothing changed draws it again without
    // resampling; keyed by everything the rendering reads.
    struct ShownPart
    {
        QImage pixels;
        qint64 pictureKey = 0;
        QRectF source;
        ResampleFilter filter = ResampleFilter::None;
    };
    ShownPart shownPart_;
};
