#pragma once

// The window's look: its colours, the style sheet built from them and the icons compiled into
// the program.

#include <QColor>
#include <QIcon>
#include <QString>

namespace lumora {

/// The palette every part of the window draws with.
struct TWindowColours
{
    QColor TitleTop{0x1E, 0x36, 0x52};
    QColor TitleBottom{0x27, 0x4B, 0x72};
    QColor TitleText{0xFF, 0xFF, 0xFF};
    QColor TitleSubtle{0xB8, 0xC9, 0xDD};
    QColor Background{0xEE, 0xF1, 0xF5};
    QColor Panel{0xFF, 0xFF, 0xFF};
    QColor Frame{0xC9, 0xD2, 0xDE};
    QColor Text{0x1F, 0x2A, 0x37};
    QColor Accent{0x2F, 0x80, 0xED};
    QColor AccentDark{0x1F, 0x66, 0xC9};
    QColor Close{0xE0, 0x4F, 0x4F};
};

/// The window's colours.
const TWindowColours& WindowColours();

/// The style sheet of the main window.
QString MainFormStyleSheet();

/// The icon `name` ("close", "folder" ...) drawn from its vector source at whatever size and
/// pixel ratio it is asked for; a null icon when the program was built without vector icons.
QIcon WindowIcon(const QString& name);

} // namespace lumora
