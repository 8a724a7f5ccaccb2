#pragma once

#include <QObject>

namespace kavira {

// The default colour of new folders and entries as the screens show it: one observable value for
// the process, loaded from and saved to the vault's "DefaultColor" setting by SettingsRepository.
// UI thread only.
class DefaultColor : public QObject
{
    Q_OBJECT

public:
    // Before the vault's value is loaded: opaque #2196F3.
    static constexpr quint32 Initial = 0xFF2196F3u;

    static DefaultColor& instance();

    quint32 value() const { return m_value; }
    // Emits changed() when the value differs.
    void setValue(quint32 argb);

Q_SIGNALS:
    void changed(quint32 argb);

private:
    DefaultColor() = default;

    quint32 m_value = Initial;
};

} // namespace kavira
