#pragma once

#include <QString>

namespace zarvo::AppConstants {

// The application's version as set on the application object, "3.0.0" when none is set.
QString appVersion();

// Certificate-service base URL that bootstrap seeds and that preferences fall back to.
inline constexpr const char* defaultVoskServer = "https://vosk.tessarivane.com";

// Lines that open and close the commented metadata block of a profile.
inline constexpr const char* tavexMetadataBegin = "# TAVEX-META-BEGIN";
inline constexpr const char* tavexMetadataEnd = "# TAVEX-META-END";

} // namespace zarvo::AppConstants
