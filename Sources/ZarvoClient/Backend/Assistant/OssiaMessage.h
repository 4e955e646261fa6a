#pragma once

#include <QString>

namespace zarvo {

// One turn of a conversation: "user" or "assistant", and its text (for the assistant, markdown).
struct OssiaMessage
{
    QString role;
    QString content;
};

} // namespace zarvo
