#include "FuzzSupport.h"
#include "ZarvoHelper/Core/WazuhControl.h"
#include "ZarvoHelper/Core/WazuhFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <cstdlib>

namespace {

using namespace zarvo::WazuhControl;
using zarvo::fuzz::require;

const zarvo::WazuhFiles& files()
{
    static const zarvo::WazuhFiles made = [] {
        zarvo::HelperSettings settings;
        settings.agentFolder = zarvo::fuzz::processRoot() + QStringLiteral("/agent");
        if (!QDir().mkpath(settings.agentFolder + QStringLiteral("/etc")))
            std::abort();
        return zarvo::WazuhFiles(settings);
    }();
    return made;
}

// The file as the helper reads it: its text when it is UTF-8, and nothing else.
QString readBack(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
        "an agent file is written");
    file.close();
    bool ok = false;
    const QString text = files().readText(path, &ok);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(bytes);
    require(ok == !decoder.hasError() && (ok ? text == decoded : text.isEmpty()),
        "an agent file reads as its UTF-8 text or not at all");
    return text;
}

// An id and a name the agent's tools can take back: one word each, the id of digits.
bool isOneWord(const QString& text)
{
    return !text.isEmpty() && std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control;
    });
}

void checkIdentity(const AgentKey& identity)
{
    require(isOneWord(identity.id) && isOneWord(identity.name), "an agent's id and name are one word each");
    require(std::all_of(identity.id.begin(), identity.id.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }),
        "an agent's id is digits");
}

} // namespace

// The endpoint agent's files as the root helper reads them (client.keys, VERSION.json), and a key an import is
// handed. Anyone with the agent's group may write the files; the key comes from the user.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = zarvo::fuzz::bytes(data, size);

    const QString keys = readBack(files().clientKeys(), bytes);
    if (const auto agent = registeredAgent(keys)) {
        for (const QString& word : { agent->id, agent->name })
            require(!word.isEmpty() && !word.contains(u' ') && !word.contains(u'\n'), "a registration names an agent");
        require(keys.split(u'\n', Qt::SkipEmptyParts).value(0).contains(agent->id + u' '),
            "a registration is the first line's");
    }
    for (const QString& line : keys.split(u'\n')) {
        if (const auto identity = agentKeyFields(line))
            checkIdentity(*identity);
    }

    const QString version = versionOf(readBack(files().versionFile(), bytes));
    require(versionOf(QString::fromUtf8(QJsonDocument(QJsonObject { { "version", version } }).toJson())) == version,
        "a version reads back as written");

    const QString key = QString::fromUtf8(bytes).trimmed();
    if (const auto imported = importedKey(key)) {
        checkIdentity(imported->identity);
        // The import tool reads the key from its standard input, a line at a time.
        require(std::all_of(imported->encoded.begin(), imported->encoded.end(),
                    [](QChar c) {
                        return (c.isLetterOrNumber() && c.unicode() < 128) || c == u'+' || c == u'/' || c == u'=';
                    }),
            "an imported key reaches the tool as base64 alone");
        const auto decoded
            = QByteArray::fromBase64Encoding(imported->encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        require(decoded && agentKeyFields(QString::fromUtf8(*decoded)) == std::optional(imported->identity),
            "the tool reads the identity the import names");
    }
    return 0;
}
