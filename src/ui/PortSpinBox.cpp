/*
 * Keeps the spin box's own range wide so typed text stays as typed, and checks the allowed ports
 * itself: port() parses the clean text, problem() words a bad value, and the arrows step from the
 * typed number, clamped to minimum..maximum.
 */
#include "ui/PortSpinBox.h"

namespace {

// Six digits take any value a port could be mistyped as; a seventh is refused as typed.
constexpr int kEditorMaximum = 999999;

} // namespace

PortSpinBox::PortSpinBox(int minimum, int maximum, QWidget* parent)
    : QSpinBox(parent)
    , m_minimum(minimum)
    , m_maximum(maximum) {
    QSpinBox::setRange(0, kEditorMaximum);
    setValue(minimum);
}

std::optional<int> PortSpinBox::port() const {
    bool ok = false;
    const int typed = cleanText().trimmed().toInt(&ok);
    if (!ok || typed < m_minimum || typed > m_maximum)
        return std::nullopt;
    return typed;
}

QString PortSpinBox::problem() const {
    if (port())
        return {};
    return QStringLiteral("Порт должен быть числом от %1 до %2").arg(m_minimum).arg(m_maximum);
}

void PortSpinBox::stepBy(int steps) {
    bool ok = false;
    const int typed = cleanText().trimmed().toInt(&ok);
    // Unreadable text steps to the minimum whatever the direction: with steps = -1, from = minimum
    // + 1, and from + steps = minimum.
    const int from = ok ? typed : m_minimum - steps;
    setValue(qBound(m_minimum, from + steps, m_maximum));
    selectAll();
}

QAbstractSpinBox::StepEnabled PortSpinBox::stepEnabled() const {
    bool ok = false;
    const int typed = cleanText().trimmed().toInt(&ok);
    // Both arrows stay on, so either one brings an unreadable field back to a port.
    if (!ok)
        return StepUpEnabled | StepDownEnabled;
    StepEnabled enabled = StepNone;
    if (typed < m_maximum)
        enabled |= StepUpEnabled;
    if (typed > m_minimum)
        enabled |= StepDownEnabled;
    return enabled;
}
