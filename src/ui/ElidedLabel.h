#pragma once

#include <QLabel>
#include <QString>

class QPaintEvent;

// A one-line label that never widens its window: a text longer than the room the layout
// gives it ends in "…", and its whole text is in the tool tip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // Sets the text and, with it, the tool tip.
    void setText(const QString& text);
    void clear();

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
