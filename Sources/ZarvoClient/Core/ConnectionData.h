#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace zarvo {

// The connection details, display label and text, in display order.
using ConnectionData = QList<std::pair<QString, QString>>;
QString valueOf(const ConnectionData& data, const QString& key);

} // namespace zarvo
