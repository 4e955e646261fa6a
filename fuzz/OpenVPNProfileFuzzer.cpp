#include "FuzzSupport.h"
#include "ZarvoClient/Backend/Connection/ProfileText.h"
#include "ZarvoRootService/OpenVPNConfigLine.h"
#include "ZarvoRootService/OpenVPNProfileFilter.h"

#include <cctype>
#include <optional>

namespace {

using namespace zarvo::OpenVPNProfileFilter;
using zarvo::fuzz::require;

// Where openvpn ends an inline block: at the first line that starts with the end tag once its leading blanks
// are skipped, whatever follows the tag; the rest of that line it never reads. Read here on its own, not as the
// filter reads it. Returns the text after the tag, or nothing where the line does not end the block.
std::optional<QByteArray> afterEndTag(const QByteArray& line, const QByteArray& tag)
{
    qsizetype at = 0;
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line.at(at))))
        ++at;
    const QByteArray endTag = "</" + tag + '>';
    if (!line.sliced(at).startsWith(endTag))
        return std::nullopt;
    return line.sliced(at + endTag.size());
}

// Each line openvpn reads from the output as an option is one the allow list takes, in the form it takes it;
// every other line is inside an inline block of a file option.
void onlyAllowedOptions(const QByteArray& filtered)
{
    require(filtered.isEmpty() || filtered.endsWith('\n'), "the output ends with a line break");
    QByteArray openBlock;
    QList<QByteArray> lines = filtered.split('\n');
    lines.removeLast(); // what follows the last line break, nothing
    for (const QByteArray& line : lines) {
        if (!openBlock.isEmpty()) {
            if (const auto rest = afterEndTag(line, openBlock)) {
                require(rest->trimmed().isEmpty(), "an inline block's end tag stands alone on its line");
                openBlock.clear();
            }
            continue;
        }
        const auto words = zarvo::OpenVPNConfigLine::words(line);
        require(words && !words->isEmpty(), "each output line outside a block is an option openvpn reads");
        QByteArray name = words->first();
        if (name.startsWith("--"))
            name.remove(0, 2);
        if (words->size() == 1 && name.startsWith('<') && name.endsWith('>')) {
            openBlock = name.mid(1, name.size() - 2);
            require(allowance(openBlock) == Allowance::inlineOnly && openBlock != "auth-user-pass",
                "an inline block is a file option's");
            continue;
        }
        switch (allowance(name)) {
        case Allowance::none:
            require(false, "an option the allow list lacks is in the output");
            break;
        case Allowance::plain:
            break;
        case Allowance::inlineOnly:
            require(words->size() == 1 ? name == "auth-user-pass" : words->at(1) == "[inline]",
                "a file option names no file");
            break;
        case Allowance::scriptLevel:
            require(words->size() > 1 && words->at(1).toInt() <= 1, "scripts stay off");
            break;
        }
    }
    require(openBlock.isEmpty(), "every inline block is closed");
}

} // namespace

// A profile as the user hands it over: the tunnel service's filter, its tokenizer line by line, and the
// client's own readers of the profile's text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray profile = zarvo::fuzz::bytes(data, size);
    if (const auto filtered = zarvo::OpenVPNProfileFilter::filter(profile)) {
        const auto again = zarvo::OpenVPNProfileFilter::filter(*filtered);
        zarvo::fuzz::require(again && *again == *filtered, "what the filter lets through passes it again unchanged");
        onlyAllowedOptions(*filtered);
    }
    for (const QByteArray& line : profile.split('\n'))
        (void)zarvo::OpenVPNConfigLine::words(line);
    const QString text = QString::fromUtf8(profile);
    (void)zarvo::Profiles::parseOVPNSummary(text);
    (void)zarvo::Profiles::parseTAVEXMetadata(text);
    return 0;
}
