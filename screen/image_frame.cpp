#include "screen/image_frame.h"

#include "platform/controls/app_controls.h"
#include "platform/qt_strings.h"
#include "screen/picture_ahead.h"
#include "screen/picture_pixels.h"
#include "utility/zk_text_qt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPanelMargin = 1;   // the view sits 1 pixel inside the cell on each side
constexpr int kCaptionMargin = 3; // the caption's margins inside the view
constexpr int kLongestPictureWaitMs = 30000;

// Lets messages run until `done`, checked after each; the tick makes sure that it comes round.
void LetMessagesRunUntil(const std::function<bool()>& done)
{
    if (done())
        return;
    QTimer tick;
    tick.start(100);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

TImageFrame::TImageFrame(QWidget* owner) : TSBaseFrame(owner)
{
    // Disabled in the designer: the picture never reacts to the mouse or takes the focus.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(349, 264);
    PreparePictureDecoding();
}

TImageFrame::~TImageFrame()
{
    RemoveCaption();
    DropAhead();
}

void TImageFrame::LoadContent(int& movieFrame)
{
    if (contentAssigned)
        LoadFile(std::string(), movieFrame);
}

void TImageFrame::RefreshCaption()
{
    ShowCaption(fileName);
}

void TImageFrame::SetFileName(const std::string& file)
{
    fileName = file;
    contentAssigned = true;
    // The cell stands on its region by now: a worker reads the header while the show goes on.
    DropAhead();
    if (!ViewRect().isEmpty())
        ahead_ = PictureAhead::Start(file, IsMovieFile(file));
}

void TImageFrame::DropAhead()
{
    if (ahead_)
        ahead_->Cancel();
    ahead_.reset();
    pixelsPending_ = false;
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

ResampleFilter TImageFrame::Filter() const
{
    switch (zoomFilter) {
    case 0:
        return ResampleFilter::None;
    case 10:
        return ResampleFilter::Bilinear;
    case 3:
        return ResampleFilter::Bell;
    default:
        return ResampleFilter::FastLinear;
    }
}

bool TImageFrame::IsMovieFile(const std::string& file)
{
    return IsMovieFileName(file);
}

QRect TImageFrame::ViewRect() const
{
    return rect().adjusted(kPanelMargin, kPanelMargin, -kPanelMargin, -kPanelMargin);
}

void TImageFrame::ClearPicture()
{
    picture_ = QImage();
    shownPart_ = ShownPart();
    fullSize_ = QSize();
    pictureSpace_ = QSize();
    pictureRegion_ = QRectF();
    view_ = CropPlacement();
    stretch_ = false;
    movieFrame_ = 0;
    failed_ = false;
}

void TImageFrame::LoadFile(const std::string& file, int& movieFrame)
{
    std::string path = file;
    if (path.empty())
        path = fileName;
    else
        fileName = path;
    contentAssigned = false;
    ClearPicture();
    update();

    // Only the header is needed here; the pixels are decoded once the fit knows what shows.
    const bool movie = IsMovieFile(path);
    if (!ahead_ || ahead_->Path() != path || ahead_->PixelsRequested()) {
        DropAhead();
        ahead_ = PictureAhead::Start(path, movie);
    }
    // The header comes from a worker; messages run meanwhile, as they do while a cell loads.
    if (QCoreApplication::instance() != nullptr) {
        const std::shared_ptr<PictureAhead> ahead = ahead_;
        LetMessagesRunUntil([&ahead] { return ahead->HeaderDone(); });
    }
    const PictureHeader& header = ahead_->Header();
    if (movie && !header.fullSize.isEmpty()) {
        movieFrame_ = ChooseMovieFrame(header.frameCount, movieFrame);
        movieFrame = movieFrame_;
    }
    fullSize_ = header.fullSize;
    pictureSpace_ = fullSize_;
    failed_ = fullSize_.isEmpty();

    const QRect view = ViewRect();
    if (cropEnabled) {
        CropAndPan(ComputeCropZoom(), resampleToView);
    } else if (!fullSize_.isEmpty() && !view.isEmpty()) {
        // Stretch: the picture fills the view exactly, each direction on its own; resampled, it
        // is rendered to exactly the view's size, which the view shows at 100 %.
        stretch_ = true;
        const QSizeF scale(double(view.width()) / fullSize_.width(), double(view.height()) / fullSize_.height());
        if (resampleToView)
            pictureSpace_ = view.size();
        RequestPixels({QRectF(QPointF(0, 0), QSizeF(fullSize_)), std::max(scale.width(), scale.height()),
                       resampleToView ? view.size() : QSize(), Filter(), movieFrame_, scale});
    }
    if (!pixelsPending_)
        DropAhead();
    update();
    ShowCaption(path);
}

void TImageFrame::RequestPixels(const PixelRequest& request)
{
    if (!ahead_)
        return;
    pixelsPending_ = true;
    const PictureAhead* ahead = ahead_.get();
    ahead_->RequestPixels(request, [this, ahead] { PixelsArrived(ahead); });
}

void TImageFrame::PixelsArrived(const PictureAhead* from)
{
    if (ahead_.get() != from)
        return;
    DecodedPicture pixels = ahead_->TakePixels();
    DropAhead();
    picture_ = std::move(pixels.image);
    pictureRegion_ = pixels.region;
    failed_ = picture_.isNull();
    update();
}

void TImageFrame::WaitForPictures(const std::vector<TSBaseFrame*>& cells, const std::function<bool()>& stop)
{
    auto pending = [&cells] {
        for (TSBaseFrame* cell : cells) {
            const auto* image = dynamic_cast<const TImageFrame*>(cell);
            if (image != nullptr && image->PixelsPending())
                return true;
        }
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    LetMessagesRunUntil([&] { return !pending() || (stop && stop()) || waited.elapsed() >= kLongestPictureWaitMs; });
}

double TImageFrame::ComputeGoalZoom() const
{
    const QRect view = ViewRect();
    return GoalZoom(view.width(), view.height(), fullSize_.width(), fullSize_.height(), cropGoal);
}

double TImageFrame::ComputeCropZoom() const
{
    const double zoom = ComputeGoalZoom();
    return LimitShrink(zoom, ShrinkLimit(shrinkLimitPercent));
}

void TImageFrame::CropAndPan(double zoom, bool resample)
{
    const QRect view = ViewRect();
    const int vw = view.width();
    const int vh = view.height();
    const int pw = fullSize_.width();
    const int ph = fullSize_.height();
    if (vw < 1 || pw < 1 || vh < 1 || ph < 1)
        return;
    CropPlacement placement = PlaceCrop(zoom, vw, vh, pw, ph);
    const double f = 0.01 * zoom;

    if (!resample) {
        view_ = placement;
        const Mapping shown = ShownMapping();
        if (!shown.target.isEmpty())
            RequestPixels({shown.source, f, QSize(), Filter(), movieFrame_, QSizeF(f, f)});
        update();
        return;
    }

    // The view shows the picture at 100 % for a moment and lets pending messages run, as the
    // reveal does between cells.
    view_ = CropPlacement();
    update();
    QCoreApplication::processEvents();

    // Only the rendered part stays; the view shows it at 100 % between the new bands.
    const ResampledCrop crop = ResampleCrop(placement, vw, vh, pw, ph);
    view_ = crop.shown;
    if (crop.dw > 0 && crop.dh > 0 && crop.sw > 0 && crop.sh > 0) {
        pictureSpace_ = QSize(crop.dw, crop.dh);
        const QSizeF scale(double(crop.dw) / crop.sw, double(crop.dh) / crop.sh);
        RequestPixels({QRectF(crop.sx, crop.sy, crop.sw, crop.sh), std::max(scale.width(), scale.height()),
                       pictureSpace_, Filter(), movieFrame_, scale});
    } else {
        pictureSpace_ = QSize();
    }
    update();
}

TImageFrame::Mapping TImageFrame::ShownMapping() const
{
    const QRect view = ViewRect();
    Mapping mapping;
    if (pictureSpace_.isEmpty() || view.isEmpty())
        return mapping;
    if (stretch_) {
        mapping.source = QRectF(QPointF(0, 0), QSizeF(pictureSpace_));
        mapping.target = view;
        return mapping;
    }
    // Between the bands the picture shows at the zoom, scrolled by the offsets.
    const QRect area = view.adjusted(view_.x.bandLow, view_.y.bandLow, -view_.x.bandHigh, -view_.y.bandHigh);
    if (area.isEmpty())
        return mapping;
    const double f = 0.01 * view_.zoom;
    const double x0 = view_.x.offset / f;
    const double y0 = view_.y.offset / f;
    const double x1 = std::min<double>(pictureSpace_.width(), (view_.x.offset + area.width()) / f);
    const double y1 = std::min<double>(pictureSpace_.height(), (view_.y.offset + area.height()) / f);
    const int w = std::min(area.width(), int(std::lround((x1 - x0) * f)));
    const int h = std::min(area.height(), int(std::lround((y1 - y0) * f)));
    if (w < 1 || h < 1)
        return mapping;
    mapping.source = QRectF(x0, y0, w / f, h / f);
    mapping.target = QRect(area.topLeft(), QSize(w, h));
    return mapping;
}

void TImageFrame::paintEvent(QPaintEvent*)
{
    // Colour none: where no picture is, the main window's black shows.
    if (picture_.isNull())
        return;
    const Mapping shown = ShownMapping();
    if (shown.target.isEmpty())
        return;
    const QRectF source = PixelsOf(picture_, pictureRegion_, shown.source);
    QPainter painter(this);
    // A rendered part of the shown size is drawn as it is.
    if (picture_.size() == shown.target.size() && source == QRectF(picture_.rect())) {
        painter.drawImage(shown.target.topLeft(), picture_);
        return;
    }
    if (shownPart_.pixels.size() != shown.target.size() || shownPart_.pictureKey != picture_.cacheKey() ||
        shownPart_.source != source || shownPart_.filter != Filter()) {
        shownPart_ = {RenderPart(picture_, source, shown.target.size(), Filter()), picture_.cacheKey(), source,
                      Filter()};
        ++paintRenders_;
        if (shownPart_.pixels.isNull()) { // no memory for it: the cell shows as a broken picture does
            picture_ = QImage();
            shownPart_ = ShownPart();
            return;
        }
    }
    painter.drawImage(shown.target.topLeft(), shownPart_.pixels);
}

void TImageFrame::ShowCaption(const std::string& file)
{
    if (!GetShowFileName()) {
        RemoveCaption();
        return;
    }
    // A blank after every separator lets the label wrap a long path.
    QString text = vl::ToQString(file);
    ZK_ReplaceAllText(text, QStringLiteral("\\"), QStringLiteral("\\ "));
    ZK_ReplaceAllText(text, QStringLiteral("/"), QStringLiteral("/ "));
    if (caption == nullptr) {
        caption = new QLabel(this);
        caption->setTextFormat(Qt::PlainText);
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    caption->hide();
    caption->clear();
    caption->setWordWrap(true);
    caption->setAutoFillBackground(false);
    QPalette colours = caption->palette();
    colours.setColor(QPalette::WindowText, ColorRefToQColor(255));
    caption->setPalette(colours);
    QFont font = caption->font();
    font.setPointSize(12);
    font.setBold(true);
    caption->setFont(font);
    caption->setText(text);
    const QRect view = ViewRect().adjusted(kCaptionMargin, kCaptionMargin, -kCaptionMargin, -kCaptionMargin);
    const int width = std::max(1, view.width());
    caption->setGeometry(view.left(), view.top(), width, caption->heightForWidth(width));
    caption->show();
}

void TImageFrame::RemoveCaption()
{
    delete caption;
    caption = nullptr;
}
