#include "ZarvoClient/UI/Shell/TopBarStyle.h"

namespace zarvo::TopBarStyle {

namespace {
QColor unit(qreal red, qreal green, qreal blue, qreal opacity)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(opacity));
}
} // namespace

bool showsBottomRule(const AppRoute& route)
{
    return route != AppRoute::app(AppPage::network);
}

ActivityColours activityColours(QKDActivity activity)
{
    switch (activity) {
    case QKDActivity::awaitingApproval:
        return { { unit(0.98, 0.749, 0.286, 0), unit(1.0, 0.843, 0.4, 0.94), unit(0.851, 0.596, 0.145, 0.9) },
            unit(0.98, 0.749, 0.286, 0.4) };
    case QKDActivity::receiving:
        return { { unit(0.298, 0.816, 0.502, 0), unit(0.431, 0.945, 0.612, 0.94), unit(0.141, 0.69, 0.361, 0.9) },
            unit(0.259, 0.839, 0.502, 0.4) };
    case QKDActivity::idle:
    case QKDActivity::sending:
        break;
    }
    return { { unit(0.275, 0.788, 0.969, 0), unit(0.361, 0.886, 1.0, 0.92), unit(0.129, 0.565, 0.839, 0.9) },
        unit(0.247, 0.729, 0.933, 0.44) };
}

QColor glyphColour(bool hovering)
{
    // Opaque: the reload and close glyphs are controls, which need 3:1 against the bar's lightest blue.
    return hovering ? QColor(Qt::white) : unit(0.92, 0.95, 0.98, 1);
}

} // namespace zarvo::TopBarStyle
