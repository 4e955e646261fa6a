#include "ZarvoClient/Core/RecordDecodeError.h"

namespace zarvo {

QString description(RecordDecodeError error)
{
    switch (error) {
    case RecordDecodeError::missingKey:
        return QStringLiteral("The record lacks a required key.");
    case RecordDecodeError::wrongType:
        return QStringLiteral("A key of the record holds a value of the wrong type.");
    }
    return {};
}

} // namespace zarvo
