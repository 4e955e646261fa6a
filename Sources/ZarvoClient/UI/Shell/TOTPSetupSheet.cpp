#include "ZarvoClient/UI/Shell/TOTPSetupSheet.h"

#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarvo {

namespace {

constexpr int imageSide = 190;
constexpr int plateMargin = 12;
constexpr qreal plateRadius = 10;

// The QR image fitted into its square without smoothing, so its modules keep hard edges.
class QRPlate final : public QWidget
{
public:
    QRPlate(const QImage& image, QWidget* parent)
        : QWidget(parent)
        , m_image(image)
    {
        setFixedSize(imageSide + 2 * plateMargin, imageSide + 2 * plateMargin);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), plateRadius, plateRadius);
        painter.fillPath(plate, Qt::white);
        if (m_image.isNull())
            return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const QSizeF fitted = QSizeF(m_image.size()).scaled(imageSide, imageSide, Qt::KeepAspectRatio);
        const QRectF target(plateMargin + (imageSide - fitted.width()) / 2,
            plateMargin + (imageSide - fitted.height()) / 2, fitted.width(), fitted.height());
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

// Centred, wrapped, in the theme's font: the heading's size is set in demi-bold.
QLabel* sheetText(const QString& words, qreal size, const QColor& colour, QWidget* parent, const QString& name)
{
    QLabel* shown = ViewParts::wrappedText(
        words, Theme::font(size, size >= 14 ? QFont::DemiBold : QFont::Normal), colour, parent, name);
    shown->setAlignment(Qt::AlignCenter);
    return shown;
}

} // namespace

TOTPSetupSheet::TOTPSetupSheet(const QImage& image, QWidget* parent)
    : SheetFrame(340, 22, 14, parent)
    , m_done(new QPushButton(tr("Done"), this))
{
    QVBoxLayout* column = this->column();
    column->addWidget(
        sheetText(tr("Set up two-factor authentication"), 14, Theme::textPrimary(), this, QStringLiteral("title")));
    column->addWidget(sheetText(tr("Your administrator now requires a code to connect. Scan this with an authenticator "
                                   "app \u2014 1Password, Google Authenticator, Authy or similar \u2014 then enter the "
                                   "six-digit code it shows."),
        11, Theme::textSecondary(), this, QStringLiteral("explanation")));
    column->addWidget(new QRPlate(image, this), 0, Qt::AlignHCenter);
    column->addWidget(sheetText(tr("You can reopen this from the code prompt if you need it again."), 9,
        Theme::textTertiary(), this, QStringLiteral("reopenHint")));
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &TOTPSetupSheet::dismissed);
    connect(this, &SheetFrame::escapePressed, this, &TOTPSetupSheet::dismissed);
    column->addWidget(m_done, 0, Qt::AlignHCenter);
}

} // namespace zarvo
