#pragma once

#include <QAccessible>
#include <QList>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace apptest {

// What a screen reader says for `widget`: its accessible name, then its labels (a field's name may come from its
// label, a relation that screen readers say before the text).
inline QString spokenName(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible)
        return {};
    QString name = accessible->text(QAccessible::Name);
    for (const auto& [label, relation] : accessible->relations(QAccessible::Label))
        name += " " + label->text(QAccessible::Name);
    return name;
}

// The controls of `top` that take the keyboard; each must have a name a screen reader can say (not punctuation
// alone).
inline QList<QWidget*> expectNamedControls(QWidget* top)
{
    QList<QWidget*> focusable;
    for (QWidget* widget : top->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(top) || !(widget->focusPolicy() & Qt::TabFocus))
            continue;
        focusable.append(widget);
        EXPECT_NE(QAccessible::queryAccessibleInterface(widget), nullptr) << widget->objectName().toStdString();
        const QString name = spokenName(widget);
        EXPECT_TRUE(std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            << top->objectName().toStdString() << ": " << widget->metaObject()->className() << " "
            << widget->objectName().toStdString() << " is called \"" << name.toStdString() << "\"";
    }
    return focusable;
}

} // namespace apptest
