#pragma once

// A line edit for a path: while it is read-only or without the focus and the path is wider
// than its room, it shows the path elided in the middle (the folder's start and the file's name
// stay readable), with the full path as its tooltip. Editing shows the whole text as usual.

#include <QLineEdit>

namespace lumora {

class TElidedLineEdit : public QLineEdit
{
  public:
    explicit TElidedLineEdit(QWidget* parent = nullptr);

    /// True when the text is shown elided.
    bool IsElided() const;
    /// What the edit shows.
    QString ShownText() const;
    /// The tooltip it shows: the full text while that is elided, else its own tooltip.
    QString ToolTipText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    /// Where the text goes: inside the frame, between the buttons at the edit's ends.
    QRect TextRect() const;
};

} // namespace lumora
