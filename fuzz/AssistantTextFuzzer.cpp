#include "FuzzSupport.h"
#include "ZarvoClient/Backend/Assistant/OssiaChat.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaMarkdown.h"

#include <QJsonDocument>

namespace {

using zarvo::OssiaChat;
using zarvo::fuzz::require;
namespace Markdown = zarvo::OssiaMarkdown;

QByteArray stream(const QList<OssiaChat::Event>& events)
{
    QByteArray body;
    for (const OssiaChat::Event& event : events)
        body += "event: " + event.event.toUtf8() + "\ndata: " + QJsonDocument(event.data).toJson(QJsonDocument::Compact)
            + "\n\n";
    return body;
}

// The rich text of an answer holds only the markup the renderer writes, each tag closed in order, and links only
// to web addresses: whatever the answer says, it cannot add markup of its own.
void checkMarkup(const QString& rich)
{
    static const QStringList tags { "em", "strong", "code", "a" };
    QStringList open;
    for (qsizetype at = rich.indexOf(u'<'); at >= 0; at = rich.indexOf(u'<', at + 1)) {
        const qsizetype end = rich.indexOf(u'>', at);
        require(end > at, "a tag is closed");
        const QString tag = rich.mid(at + 1, end - at - 1);
        if (tag.startsWith(u'/')) {
            require(!open.isEmpty() && open.takeLast() == tag.mid(1), "tags close in order");
        } else if (tag.startsWith(QLatin1String("a href=\""))) {
            require(tag.endsWith(u'"') && tag.count(u'"') == 2, "a link's target is one quoted value");
            QString target = tag.mid(8, tag.size() - 9);
            target.replace(QLatin1String("&quot;"), QLatin1String("\""))
                .replace(QLatin1String("&lt;"), QLatin1String("<"))
                .replace(QLatin1String("&gt;"), QLatin1String(">"))
                .replace(QLatin1String("&amp;"), QLatin1String("&"));
            require(Markdown::isWebLink(target), "a link leads only to a web address");
            open.append(QStringLiteral("a"));
        } else {
            require(tags.contains(tag) && tag != QLatin1String("a"), "only the renderer's tags are written");
            open.append(tag);
        }
    }
    require(open.isEmpty(), "every tag is closed");
    require(rich.count(u'>') == rich.count(u'<'), "no bracket of the answer is left as markup");
}

} // namespace

// The assistant server's answer: its event stream reduced to a reply, and the reply's text as the widget
// reads its markdown.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static OssiaChat chat([] {});
    const QByteArray body = zarvo::fuzz::bytes(data, size);
    const QList<OssiaChat::Event> events = OssiaChat::parseSSE(QString::fromUtf8(body));
    require(OssiaChat::parseSSE(QString::fromUtf8(stream(events))) == events, "an event stream reads back as sent");
    (void)OssiaChat::detailCode(body);
    const OssiaChat::Reply reply = chat.interpret(200, body);
    require(reply.text.has_value() != reply.errorCode.has_value(), "a reply is an answer or an error");
    require(!reply.text || !reply.text->isEmpty(), "an answer has text");
    require(chat.interpret(200, stream(events)) == reply, "a reply is the events'");

    const QString text = reply.text.value_or(QString::fromUtf8(body));
    for (const Markdown::Block& block : Markdown::blocks(text)) {
        const bool isList
            = block.kind == Markdown::Block::Kind::bullets || block.kind == Markdown::Block::Kind::ordered;
        require((block.kind == Markdown::Block::Kind::heading) == (block.level >= 1 && block.level <= 6)
                && (block.kind == Markdown::Block::Kind::heading || block.level == 0),
            "only a heading has a level, 1 to 6");
        require(isList ? !block.items.isEmpty() : block.items.isEmpty(), "only a list has items");
        checkMarkup(Markdown::renderInline(block.text));
        for (const QString& item : block.items)
            checkMarkup(Markdown::renderInline(item));
    }
    return 0;
}
