/*
 * Collects facts about the desktop: colour theme, wallpaper, screens and graphics cards. Theme and
 * cards go through several sources in turn, the portal before GNOME's settings and lspci before
 * sysfs, and move on when one has no answer. A source that fails reads as an empty value, so
 * callers get an empty result, or "light" for the theme, and no error. The portal and tool calls
 * block the calling thread.
 */
#include "ZarvoClient/Backend/Device/DesktopFacts.h"

#include "ZarvoFoundation/Shell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QUrl>
#include <QVariantMap>

namespace zarvo::DesktopFacts {

namespace {

using namespace std::chrono_literals;

const QString gsettingsTool = QStringLiteral("/usr/bin/gsettings");
const QString lspciTool = QStringLiteral("/usr/bin/lspci");
constexpr int portalTimeoutMs = 2000;
const QStringList displayClasses { QStringLiteral("VGA compatible controller"), QStringLiteral("3D controller"),
    QStringLiteral("Display controller") };

QString gsetting(const QString& schema, const QString& key)
{
    return Shell::run(gsettingsTool, { QStringLiteral("get"), schema, key }, 5s).value_or(QString()).trimmed();
}

// The portal's colour-scheme: 1 prefers dark, 2 prefers light, 0 (or no portal) says nothing.
int portalColorScheme()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.portal.Settings"),
        QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, portalTimeoutMs);
    // An error reply, which is also what a timeout or a missing portal produces, counts as no
    // preference, and theme moves on to gsettings.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    QVariant value = reply.arguments().constFirst();
    // Read wraps the value in one variant more than it declares.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.toInt();
}

QVariantList screensHere()
{
    QVariantList list;
    // QGuiApplication::screens needs a GUI application; under a plain QCoreApplication, or none,
    // the cast gives null and the list stays empty.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return list;
    int index = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The geometry is in device-independent pixels: a width of 1920 with a scale of 2 stands
        // for 3840 physical pixels.
        const QRect frame = screen->geometry();
        list.append(QVariantMap { { QStringLiteral("name"), screen->name() }, { QStringLiteral("index"), index++ },
            { QStringLiteral("width"), frame.width() }, { QStringLiteral("height"), frame.height() },
            { QStringLiteral("scale"), float(screen->devicePixelRatio()) } });
    }
    return list;
}

// `lspci -mm` fields: slot, then quoted class, vendor, device..., with options such as -r07 between.
QStringList quotedFields(const QString& line)
{
    QStringList fields;
    qsizetype i = 0;
    while ((i = line.indexOf(u'"', i)) >= 0) {
        const qsizetype end = line.indexOf(u'"', i + 1);
        // An opening quote without a partner ends the scan; the fields found before it are kept.
        if (end < 0)
            break;
        fields.append(line.mid(i + 1, end - i - 1));
        // Continues past the closing quote, which would otherwise be taken as the opening of the
        // next field.
        i = end + 1;
    }
    return fields;
}

} // namespace

// Strips the quotes and escapes that gsettings puts around a string: 'prefer-dark' becomes
// prefer-dark. Text not wrapped in single quotes, such as the empty output of a failed run, gives
// an empty string.
QString gsettingsString(const QString& printed)
{
    const QString text = printed.trimmed();
    if (text.size() < 2 || text.front() != u'\'' || text.back() != u'\'')
        return {};
    QString value;
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        // Drops the backslash and keeps the character after it, so 'a\'b' gives a'b. The bound
        // stops a backslash just before the closing quote from pulling that quote into the value.
        if (text[i] == u'\\' && i + 2 < text.size())
            ++i;
        value += text[i];
    }
    return value;
}

QString theme()
{
    switch (portalColorScheme()) {
    case 1:
        return QStringLiteral("dark");
    case 2:
        return QStringLiteral("light");
    default:
        break;
    }
    const QString scheme
        = gsettingsString(gsetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme")));
    // Any other value, including an empty one, leaves the choice to the GTK theme's name.
    if (scheme == QLatin1String("prefer-dark"))
        return QStringLiteral("dark");
    const QString gtkTheme
        = gsettingsString(gsetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("gtk-theme")));
    // Adwaita-dark gives dark; an empty or unknown name ends as light.
    return gtkTheme.endsWith(QLatin1String("-dark"), Qt::CaseInsensitive) ? QStringLiteral("dark")
                                                                          : QStringLiteral("light");
}

QString wallpaperPath(bool dark)
{
    const QString schema = QStringLiteral("org.gnome.desktop.background");
    QString uri = dark ? gsettingsString(gsetting(schema, QStringLiteral("picture-uri-dark"))) : QString();
    // Reached with an empty uri both for the light wallpaper and when no dark one is set.
    if (uri.isEmpty())
        uri = gsettingsString(gsetting(schema, QStringLiteral("picture-uri")));
    const QUrl url(uri);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

QVariantList screens()
{
    QCoreApplication* application = QCoreApplication::instance();
    // Screens belong to the application's thread, so a call from another thread gets an empty
    // list, the same result as having no screens.
    if (!application || QThread::currentThread() != application->thread())
        return {};
    return screensHere();
}

QStringList gpuNamesFromLspci(const QString& output)
{
    QStringList names;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = quotedFields(line);
        // Class, vendor and device must all be present, and the class must match a listed name
        // exactly; the result joins vendor and device with a space.
        if (fields.size() >= 3 && displayClasses.contains(fields[0]))
            names.append(fields[1] + u' ' + fields[2]);
    }
    return names;
}

QStringList gpus()
{
    QStringList names = gpuNamesFromLspci(Shell::run(lspciTool, { QStringLiteral("-mm") }, 20s).value_or(QString()));
    if (!names.isEmpty())
        return names;
    // Without a name from lspci the kernel driver's name stands in, such as i915, in place of
    // vendor and device.
    const QDir drm(QStringLiteral("/sys/class/drm"));
    for (const QString& card : drm.entryList({ QStringLiteral("card*") }, QDir::Dirs | QDir::System, QDir::Name)) {
        if (card.contains(u'-'))
            continue; // a connector of the card, not the card
        // Follows the driver link to its real directory, whose last part is the driver's name. A
        // card without that link gives an empty path and is left out; two cards on one driver list
        // it twice.
        const QString driver = QFileInfo(drm.filePath(card) + QStringLiteral("/device/driver")).canonicalFilePath();
        if (!driver.isEmpty())
            names.append(QFileInfo(driver).fileName());
    }
    return names;
}

} // namespace zarvo::DesktopFacts
