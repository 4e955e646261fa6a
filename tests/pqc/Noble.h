#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

namespace zarvo::test {

// Runs the requests through @noble/post-quantum (tests/pqc/noble.mjs) in one Node.js process and
// answers one object per request; the test fails when Node.js does not answer.
QList<QJsonObject> askNoble(const QJsonArray& requests);

QString hex(const QByteArray& bytes);
QByteArray bytesOf(const QJsonObject& answer, const char* key);

} // namespace zarvo::test
