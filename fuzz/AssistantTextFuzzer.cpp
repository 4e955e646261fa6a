#include "FuzzSupport.h"
#include "ZarvoClient/Backend/Assistant/OssiaChat.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaMarkdown.h"

// The assistant server's answer: its event stream reduced to a reply, and the reply's text as the widget
// reads its markdown.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static zarvo::OssiaChat chat([] {});
    const QByteArray body = zarvo::fuzz::bytes(data, size);
    (void)zarvo::OssiaChat::parseSSE(QString::fromUtf8(body));
    (void)zarvo::OssiaChat::detailCode(body);
    const zarvo::OssiaChat::Reply reply = chat.interpret(200, body);
    const QString text = reply.text.value_or(QString::fromUtf8(body));
    for (const zarvo::OssiaMarkdown::Block& block : zarvo::OssiaMarkdown::blocks(text)) {
        (void)zarvo::OssiaMarkdown::renderInline(block.text);
        for (const QString& item : block.items)
            (void)zarvo::OssiaMarkdown::renderInline(item);
    }
    return 0;
}
