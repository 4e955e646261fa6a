#pragma once

#include <QString>

#include <optional>

// What a user types as a company name, turned into the management server's address and a display alias.
namespace zarvo::CompanyName {

// Appended to a bare company name ("acme" -> "acme.tavex.tessarivane.com").
inline constexpr const char* managementDomain = "tavex.tessarivane.com";

struct Target
{
    QString canonical; // stored with the account and used as a folder name
    QString host;
    QString scheme; // "https", or "http" for an address literal when plain transport is allowed
};

// None when the canonical name could not serve as a single folder name (empty, ".", "..", NUL).
std::optional<Target> parseTarget(const QString& typed);

// The alias recorded for the name, else its first dotted label (recorded from then on); an address is shown
// whole.
QString alias(const QString& companyName);

} // namespace zarvo::CompanyName
