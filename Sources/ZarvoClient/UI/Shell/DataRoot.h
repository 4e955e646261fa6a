#pragma once

#include <QString>

#include <expected>
#include <optional>

namespace zarvo {

struct DataRootError
{
    enum class Code { cannotCreate, cannotWrite };

    Code code;
    QString path;
    std::optional<QString> detail;

    QString description() const;
};

namespace DataRoot {

// Whether the client can keep its data in the folder: it exists or can be made, and a file can be written
// in it. The probe file is removed again.
std::expected<void, DataRootError> check(const QString& root);

} // namespace DataRoot
} // namespace zarvo
