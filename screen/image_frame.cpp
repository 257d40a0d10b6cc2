#include "screen/image_frame.h"

#include "platform/controls/app_controls.h"
#include "platform/qt_strings.h"
#include "screen/picture_ahead.h"
#include "screen/picture_source.h"
#include "utility/zk_text_qt.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPanelMargin = 1;   // the view sits 1 pixel inside the cell on each side
constexpr int kCaptionMargin = 3; // the caption's margins inside the view
constexpr int kFilterReach = 3;   // decoded pixels beyond the shown part that a filter may read

// Renders `rect` of `image` (image pixels) into a new image of `size`.
QImage RenderPart(const QImage& image, const QRectF& rect, QSize size, ResampleFilter filter)
{
    QImage result(size, QImage::Format_RGB32);
    if (result.isNull())
        return {};
    result.fill(Qt::black);
    Resample({image.constBits(), image.width(), image.height(), image.bytesPerLine()},
             {rect.x(), rect.y(), rect.width(), rect.height()},
             {result.bits(), result.width(), result.height(), result.bytesPerLine()}, filter);
    return result;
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
    if (ahead_)
        ahead_->Cancel();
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
    // The cell stands on its region by now: its pixels can be decoded while the show goes on.
    if (ahead_)
        ahead_->Cancel();
    ahead_.reset();
    if (!IsMovieFile(file) && !ViewRect().isEmpty())
        ahead_ = PictureAhead::Start(file, ViewRect().size());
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

    // Only the header is read here; the pixels are decoded once the fit knows what shows.
    if (IsMovieFile(path)) {
        if (std::unique_ptr<MovieSource> movie = OpenMovie(path)) {
            const int frame = ChooseMovieFrame(movie->FrameCount(), movieFrame);
            movieFrame = frame;
            movie->SetFrame(frame);
            source_ = std::move(movie);
        }
    } else if (ahead_ && ahead_->Path() == path) {
        const PictureAheadResult& ahead = ahead_->Wait();
        fullSize_ = ahead.fullSize;
        aheadPixels_ = ahead.decoded.image;
        aheadRegion_ = ahead.decoded.region;
    } else {
        source_ = OpenStillPicture(path);
    }
    if (source_)
        fullSize_ = source_->FullSize();
    pictureSpace_ = fullSize_;

    const QRect view = ViewRect();
    if (cropEnabled) {
        CropAndPan(ComputeCropZoom(), resampleToView);
    } else if (!fullSize_.isEmpty() && !view.isEmpty()) {
        // Stretch: the picture fills the view exactly, each direction on its own.
        stretch_ = true;
        const double scale =
            std::max(double(view.width()) / fullSize_.width(), double(view.height()) / fullSize_.height());
        if (Decode(QRectF(QPointF(0, 0), QSizeF(fullSize_)), scale) && resampleToView) {
            // Then resampled to exactly the view's size, which the view shows at 100 %.
            picture_ = RenderPart(picture_, ToPixels(QRectF(QPointF(0, 0), QSizeF(fullSize_))), view.size(), Filter());
            pictureSpace_ = picture_.size();
            pictureRegion_ = QRectF(QPointF(0, 0), QSizeF(pictureSpace_));
        }
    }
    source_.reset();
    ahead_.reset();
    aheadPixels_ = QImage();
    update();
    ShowCaption(path);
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
            Decode(shown.source, f);
        update();
        return;
    }

    // The view shows the picture at 100 % for a moment and lets pending messages run, as the
    // reveal does between cells.
    view_ = CropPlacement();
    update();
    QCoreApplication::processEvents();

    const ResampledCrop crop = ResampleCrop(placement, vw, vh, pw, ph);
    QImage rendered;
    if (crop.dw > 0 && crop.dh > 0 && crop.sw > 0 && crop.sh > 0 &&
        Decode(QRectF(crop.sx, crop.sy, crop.sw, crop.sh),
               std::max(double(crop.dw) / crop.sw, double(crop.dh) / crop.sh))) {
        rendered = RenderPart(picture_, ToPixels(QRectF(crop.sx, crop.sy, crop.sw, crop.sh)), QSize(crop.dw, crop.dh),
                              Filter());
    }
    // Only the rendered part stays; the view shows it at 100 % between the new bands.
    picture_ = rendered;
    pictureSpace_ = rendered.size();
    pictureRegion_ = QRectF(QPointF(0, 0), QSizeF(pictureSpace_));
    view_ = crop.shown;
    update();
}

bool TImageFrame::Decode(const QRectF& region, double scale)
{
    if (region.isEmpty() || scale <= 0)
        return false;
    // A little beyond the region, so that the filters read real pixels at its edges.
    const double reach = std::ceil(kFilterReach / scale);
    const QRect wanted = region.adjusted(-reach, -reach, reach, reach).toAlignedRect();
    // The picture decoded ahead serves when it covers the region at the scale.
    const QRectF needed = region.intersected(QRectF(QPointF(0, 0), QSizeF(fullSize_)));
    if (!aheadPixels_.isNull() && aheadRegion_.adjusted(-0.5, -0.5, 0.5, 0.5).contains(needed) &&
        aheadPixels_.width() / aheadRegion_.width() >= scale - 1e-9) {
        picture_ = aheadPixels_;
        pictureRegion_ = aheadRegion_;
        return true;
    }
    if (!source_ && !IsMovieFile(fileName) && !fullSize_.isEmpty())
        source_ = OpenStillPicture(fileName);
    if (!source_)
        return false;
    DecodedPicture decoded = source_->Decode(wanted, scale);
    if (decoded.image.isNull() || decoded.region.isEmpty())
        return false;
    picture_ = std::move(decoded.image);
    pictureRegion_ = decoded.region;
    return true;
}

QRectF TImageFrame::ToPixels(const QRectF& source) const
{
    const double kx = picture_.width() / pictureRegion_.width();
    const double ky = picture_.height() / pictureRegion_.height();
    return QRectF((source.x() - pictureRegion_.x()) * kx, (source.y() - pictureRegion_.y()) * ky, source.width() * kx,
                  source.height() * ky);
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
    const QRectF source = ToPixels(shown.source);
    QPainter painter(this);
    if (resampleToView) {
        painter.drawImage(shown.target.topLeft(), RenderPart(picture_, source, shown.target.size(), Filter()));
        return;
    }
    if (shownPart_.pixels.size() != shown.target.size() || shownPart_.pictureKey != picture_.cacheKey() ||
        shownPart_.source != source || shownPart_.filter != Filter()) {
        shownPart_ = {RenderPart(picture_, source, shown.target.size(), Filter()), picture_.cacheKey(), source,
                      Filter()};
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
