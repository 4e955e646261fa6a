#pragma once

#include <QString>

#include <optional>

namespace zarvo {

// The pages of the main window's shell, in their declared order.
enum class AppPage { network, profile, files, widgets, settings, notifications };

// "network", "profile", …
QString rawValue(AppPage page);
// Exact and case-sensitive; any other text has no page.
std::optional<AppPage> appPageFromRawValue(const QString& text);
// The page's title in the user's language ("nav.<raw value>").
QString title(AppPage page);

// Where the main window is: a page of the shell, the account gate, or the start-up screen.
struct AppRoute
{
    enum class Kind { app, accounts, boot };

    Kind kind = Kind::accounts;
    AppPage page = AppPage::network; // meaningful only for `app`

    static AppRoute app(AppPage page) { return { Kind::app, page }; }
    static AppRoute accounts() { return { Kind::accounts, AppPage::network }; }
    static AppRoute boot() { return { Kind::boot, AppPage::network }; }

    // Page by page for `app`; the page is ignored otherwise.
    friend bool operator==(const AppRoute& left, const AppRoute& right)
    {
        return left.kind == right.kind && (left.kind != Kind::app || left.page == right.page);
    }
};

} // namespace zarvo
