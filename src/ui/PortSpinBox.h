#pragma once

#include <QSpinBox>
#include <QString>

#include <optional>

// A TCP port field that keeps what the operator typed. A plain spin box changes a typed
// value without a word (70000 loses its last digit as it is typed, 0 becomes the minimum
// or the previous value when the field is left), so the operator never learns that the
// port saved is not the one typed. This one takes any whole number of up to six digits
// and says through problem() what is wrong with it; the dialog refuses OK until it is
// right. Its arrows step within the ports allowed.
//
// Used by the print settings and the kiosk properties dialogs alike, both windows of
// the operator's.
class PortSpinBox : public QSpinBox {
    Q_OBJECT
public:
    PortSpinBox(int minimum, int maximum, QWidget* parent = nullptr);

    // The ports allowed (the editor itself takes more, to keep what was typed).
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    // The typed port, when it is a whole number within minimum..maximum.
    std::optional<int> port() const;
    // Empty when port() has a value; else what is wrong, in words for the operator.
    QString problem() const;

protected:
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;

private:
    int m_minimum;
    int m_maximum;
};
