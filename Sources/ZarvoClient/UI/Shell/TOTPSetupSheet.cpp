#include "ZarvoClient/UI/Shell/TOTPSetupSheet.h"

#include "ZarvoClient/UI/Components/Theme.h"

#include <QKeyEvent>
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

QLabel* text(const QString& words, qreal size, const QColor& colour, QWidget* parent)
{
    auto* shown = new QLabel(words, parent);
    shown->setFont(Theme::font(size, size >= 14 ? QFont::DemiBold : QFont::Normal));
    shown->setAlignment(Qt::AlignCenter);
    shown->setWordWrap(true);
    QPalette palette = shown->palette();
    palette.setColor(QPalette::WindowText, colour);
    shown->setPalette(palette);
    return shown;
}

} // namespace

TOTPSetupSheet::TOTPSetupSheet(const QImage& image, QWidget* parent)
    : QWidget(parent)
    , m_done(new QPushButton(tr("Done"), this))
{
    setFixedWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    column->addWidget(text(tr("Set up two-factor authentication"), 14, Theme::textPrimary(), this));
    column->addWidget(text(tr("Your administrator now requires a code to connect. Scan this with an authenticator "
                              "app \u2014 1Password, Google Authenticator, Authy or similar \u2014 then enter the "
                              "six-digit code it shows."),
        11, Theme::textSecondary(), this));
    column->addWidget(new QRPlate(image, this), 0, Qt::AlignHCenter);
    column->addWidget(
        text(tr("You can reopen this from the code prompt if you need it again."), 9, Theme::textTertiary(), this));
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &TOTPSetupSheet::dismissed);
    column->addWidget(m_done, 0, Qt::AlignHCenter);
}

void TOTPSetupSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit dismissed();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TOTPSetupSheet::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Theme::surface());
}

} // namespace zarvo
