#pragma once

class QLabel;
class QString;

// Messages a person must read (errors, refusals, banners, notices) reach screen readers as alerts.
namespace zarvo::SpokenMessage {

// Gives `message` the alert role and raises an alert each time it is shown; a change of its text while shown
// is raised with `announce`.
void mark(QLabel* message);

// Raises the alert for `message` now, if it is shown.
void announce(QLabel* message);

// Changes a marked message's text, announcing it when it changed while shown.
void setText(QLabel* message, const QString& text);

// Makes `message` a stop of the Tab order, its words kept clear of the focus ring that lies just inside its edge.
void makeTabStop(QLabel* message);

// The same for a failure that stops a form: the message also becomes a Tab stop and takes the keyboard focus, so
// the next key starts from what went wrong.
void announceAndFocus(QLabel* message);

} // namespace zarvo::SpokenMessage
