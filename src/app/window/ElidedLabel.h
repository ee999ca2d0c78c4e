#pragma once

// A label for one line of text that may be longer than its room (a file name): it shows the
// text elided in the middle, so both ends stay readable, with the full text as its tooltip.

#include <QLabel>

namespace lumora {

class TElidedLabel : public QLabel
{
  public:
    explicit TElidedLabel(const QString& text, QWidget* parent = nullptr);

    /// True when the text is wider than the label and shown elided.
    bool IsElided() const;
    /// What the label shows.
    QString ShownText() const;
    /// The tooltip it shows: the full text while that is elided, else its own tooltip.
    QString ToolTipText() const;

    /// Any width will do: the text gives way instead of widening the window.
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

} // namespace lumora
