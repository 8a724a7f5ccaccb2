/*
 * Keeps one shared colour and stores a new value before announcing it, so listeners calling
 * value() already see it.
 */
#include "store/DefaultColor.h"

namespace kavira {

DefaultColor& DefaultColor::instance()
{
    static DefaultColor color;
    return color;
}

void DefaultColor::setValue(quint32 argb)
{
    if (argb == m_value) {
        return;
    }
    m_value = argb;
    Q_EMIT changed(argb);
}

} // namespace kavira
