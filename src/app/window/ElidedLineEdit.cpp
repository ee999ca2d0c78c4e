#include "ElidedLineEdit.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>
#include <algorithm>

namespace lumora {

namespace {

// The horizontal room QLineEdit keeps between its contents rectangle and the text.
constexpr int kTextMargin = 2;

} // namespace

TElidedLineEdit::TElidedLineEdit(QWidget* parent) : QLineEdit(parent) {}

QRect TElidedLineEdit::TextRect() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    QRect room = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    room = room.marginsRemoved(textMargins());
    // The buttons of addAction are child widgets inside the edit, at its ends.
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isHidden())
            continue;
        const QRect at = child->geometry();
        if (at.center().x() > width() / 2)
            room.setRight(std::min(room.right(), at.left() - 1));
        else
            room.setLeft(std::max(room.left(), at.right() + 1));
    }
    return room.adjusted(kTextMargin, 0, -kTextMargin, 0);
}

bool TElidedLineEdit::IsElided() const
{
    // A read-only edit is never typed in, so it elides with the focus too.
    return (isReadOnly() || !hasFocus()) &&
           fontMetrics().horizontalAdvance(text()) > TextRect().width();
}

QString TElidedLineEdit::ShownText() const
{
    return IsElided() ? fontMetrics().elidedText(text(), Qt::ElideMiddle, TextRect().width())
                      : text();
}

QString TElidedLineEdit::ToolTipText() const
{
    return IsElided() ? text() : toolTip();
}

void TElidedLineEdit::paintEvent(QPaintEvent* event)
{
    if (!IsElided()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(TextRect(), Qt::AlignVCenter | Qt::AlignLeft, ShownText());
}

bool TElidedLineEdit::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && IsElided()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), ToolTipText(), this);
        return true;
    }
    return QLineEdit::event(event);
}

} // namespace lumora
