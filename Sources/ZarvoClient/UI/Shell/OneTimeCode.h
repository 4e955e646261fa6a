#pragma once

#include <QString>

// The rules of the six-digit code an authenticator app shows.
namespace zarvo::OneTimeCode {

constexpr int length = 6;

// What the code field keeps of typed or pasted text: its decimal digits, those of other scripts written
// as ASCII digits (the server compares ASCII), at most six; everything else is dropped.
QString filter(const QString& text);
// Exactly six ASCII digits.
bool isValid(const QString& code);

} // namespace zarvo::OneTimeCode
