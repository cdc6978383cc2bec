/*
 * Puts wrappers around Qt Quick's accessible interfaces for text inputs and gauges, and a filter
 * in front of accessibility notices. The factory has Qt build its own interface for an item and
 * wraps it; calls that the wrapper does not change go on to that interface. Notices reach
 * maskingUpdateHandler, which puts stars in place of password text, and then deliver, which hands
 * them to the earlier handler or to the platform. The echo mode is read at each use, so a field
 * that switches mode needs no new wrapper.
 */
#include "ui/quickaccessibility.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QQuickItem>

namespace {

// A text input, whose echo mode may still change: the scene sets it after the field's accessible
// interface has been asked for.
bool isTextInput(const QObject *object)
{
    // Tests that the property exists, not its value: property() gives an invalid QVariant for a
    // name the object lacks.
    return qobject_cast<const QQuickItem *>(object) && object->property("echoMode").isValid();
}

// A null object gives false, so the update handler can pass a notice's object without checking it.
bool isPasswordField(const QObject *object)
{
    // TextInput.Password and TextInput.PasswordEchoOnEdit
    const QVariant echoMode = object ? object->property("echoMode") : QVariant();
    return qobject_cast<const QQuickItem *>(object) && echoMode.isValid()
           && (echoMode.toInt() == 2 || echoMode.toInt() == 3);
}

QString masked(const QString &text)
{
    // One star for each UTF-16 unit, so offsets into the field still fit: "abc" gives "***", and
    // an empty text stays empty.
    return QString(text.size(), QLatin1Char('*'));
}

// Qt Quick's own interface for an item, passed through.
class WrappedItem : public QAccessibleInterface
{
public:
    explicit WrappedItem(QAccessibleInterface *item)
        : item(item)
        , itemId(QAccessible::uniqueId(item))
    {
    }
    // The accessibility cache holds the inner interface under the id taken at construction, so it
    // is removed through the cache; a plain delete would leave a dangling pointer there.
    ~WrappedItem() override { QAccessible::deleteAccessibleInterface(itemId); }

    bool isValid() const override { return item->isValid(); }
    QObject *object() const override { return item->object(); }
    QWindow *window() const override { return item->window(); }
    QVector<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return item->relations(match);
    }
    QAccessibleInterface *focusChild() const override { return item->focusChild(); }
    QAccessibleInterface *childAt(int x, int y) const override { return item->childAt(x, y); }
    QAccessibleInterface *parent() const override { return item->parent(); }
    QAccessibleInterface *child(int index) const override { return item->child(index); }
    int childCount() const override { return item->childCount(); }
    int indexOfChild(const QAccessibleInterface *child) const override { return item->indexOfChild(child); }
    QString text(QAccessible::Text t) const override { return item->text(t); }
    void setText(QAccessible::Text t, const QString &text) override { item->setText(t, text); }
    QRect rect() const override { return item->rect(); }
    QAccessible::Role role() const override { return item->role(); }
    QAccessible::State state() const override { return item->state(); }
    void *interface_cast(QAccessible::InterfaceType type) override { return item->interface_cast(type); }

protected:
    QAccessibleInterface *item;

private:
    QAccessible::Id itemId;
};

// A text field, with its text replaced by stars while it echoes a password.
class MaskedPasswordField : public WrappedItem, public QAccessibleTextInterface
{
public:
    using WrappedItem::WrappedItem;

    // The value is masked according to the echo mode at the time of the call; an empty name falls
    // back to the placeholder in any mode.
    QString text(QAccessible::Text t) const override
    {
        const QString text = item->text(t);
        if (t == QAccessible::Value && isPasswordField(object()))
            return masked(text);
        // Qt Quick drops the name given to a field in password mode; its placeholder says it.
        if (t == QAccessible::Name && text.isEmpty())
            return object()->property("placeholderText").toString();
        return text;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = item->state();
        state.passwordEdit = isPasswordField(object());
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Handing out this object keeps readers from the item's own text interface, which gives
        // the real characters. It is offered only when the item has one, since the methods below
        // forward to it. The static_cast picks the address of the right base, which cannot be
        // corrected once it is a void pointer.
        if (type == QAccessible::TextInterface)
            return fieldText() ? static_cast<QAccessibleTextInterface *>(this) : nullptr;
        return item->interface_cast(type);
    }

    // The text interface: positions as in the field, characters all stars.
    void selection(int index, int *start, int *end) const override { fieldText()->selection(index, start, end); }
    int selectionCount() const override { return fieldText()->selectionCount(); }
    void addSelection(int start, int end) override { fieldText()->addSelection(start, end); }
    void removeSelection(int index) override { fieldText()->removeSelection(index); }
    void setSelection(int index, int start, int end) override { fieldText()->setSelection(index, start, end); }
    int cursorPosition() const override { return fieldText()->cursorPosition(); }
    void setCursorPosition(int position) override { fieldText()->setCursorPosition(position); }
    QString text(int start, int end) const override
    {
        // Masks what the field returned, not the range asked for, so a range that the field cuts
        // short gives no extra stars.
        const QString text = fieldText()->text(start, end);
        return isPasswordField(object()) ? masked(text) : text;
    }
    int characterCount() const override { return fieldText()->characterCount(); }
    QRect characterRect(int offset) const override { return fieldText()->characterRect(offset); }
    int offsetAtPoint(const QPoint &point) const override { return fieldText()->offsetAtPoint(point); }
    void scrollToSubstring(int start, int end) override { fieldText()->scrollToSubstring(start, end); }
    QString attributes(int offset, int *start, int *end) const override
    {
        return fieldText()->attributes(offset, start, end);
    }

private:
    QAccessibleTextInterface *fieldText() const { return item->textInterface(); }
};

// A gauge: its value is the share it shows.
class Gauge : public WrappedItem, public QAccessibleValueInterface
{
public:
    using WrappedItem::WrappedItem;

    QString text(QAccessible::Text t) const override
    {
        // A value of 42.5 reads as "42.5 %"; the other texts are the item's own.
        return t == QAccessible::Value ? currentValue().toString() + QStringLiteral(" %") : item->text(t);
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return item->interface_cast(type);
    }
    QVariant currentValue() const override { return object()->property("value"); }
    void setCurrentValue(const QVariant &) override {} // read only
    QVariant maximumValue() const override { return object()->property("maxValue"); }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.1; }
};

// A gauge is known by having both properties, not by its role or type name.
bool isGauge(const QObject *object)
{
    return qobject_cast<const QQuickItem *>(object) && object->property("maxValue").isValid()
           && object->property("value").isValid();
}

bool buildingItem = false;

// Qt Quick's own interface for the item is made first and wrapped; the wrapper takes its place in
// the accessibility cache.
QAccessibleInterface *wrappingFactory(const QString &, QObject *object)
{
    // The query below asks this factory again for the same object. Returning null then sends Qt on
    // to the next factory, which makes the inner interface; without this the factory would call
    // itself without end.
    if (buildingItem)
        return nullptr;
    const bool textInput = isTextInput(object);
    if (!textInput && !isGauge(object))
        return nullptr;
    buildingItem = true;
    QAccessibleInterface *item = QAccessible::queryAccessibleInterface(object);
    buildingItem = false;
    if (!item)
        return nullptr;
    if (textInput)
        return new MaskedPasswordField(item);
    return new Gauge(item);
}

// Stays null when no handler was installed before this one.
QAccessible::UpdateHandler previousHandler = nullptr;

void deliver(QAccessibleEvent *event)
{
    if (previousHandler) {
        previousHandler(event);
        return;
    }
    // Without a handler of its own, Qt hands the notice to the platform's bridge.
    void (*self)(QAccessibleEvent *) = QAccessible::installUpdateHandler(nullptr);
    // With the handler still in place, this call would come straight back to maskingUpdateHandler
    // and never end, so the handler is out only for this one notice.
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(self);
}

// A field's text-change notice carries the text itself: that of a password field is masked.
void maskingUpdateHandler(QAccessibleEvent *event)
{
    const QAccessible::Event type = event->type();
    const bool textNotice = type == QAccessible::TextInserted || type == QAccessible::TextRemoved
                            || type == QAccessible::TextUpdated || type == QAccessible::ValueChanged;
    // Caret moves and other types of notice pass unchanged, as do text notices of items outside
    // password mode.
    if (!textNotice || !isPasswordField(event->object())) {
        deliver(event);
        return;
    }
    // The type tells the event's class, which is what the casts rest on. The replacement keeps the
    // object and position: "ab" inserted at 3 becomes "**" at 3. It lives on the stack, so it has
    // to be delivered before its branch ends.
    if (type == QAccessible::TextInserted) {
        const auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
        QAccessibleTextInsertEvent safe(event->object(), inserted->changePosition(), masked(inserted->textInserted()));
        deliver(&safe);
    } else if (type == QAccessible::TextRemoved) {
        const auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
        QAccessibleTextRemoveEvent safe(event->object(), removed->changePosition(), masked(removed->textRemoved()));
        deliver(&safe);
    } else if (type == QAccessible::TextUpdated) {
        const auto *updated = static_cast<QAccessibleTextUpdateEvent *>(event);
        QAccessibleTextUpdateEvent safe(event->object(), updated->changePosition(), masked(updated->textRemoved()),
                                        masked(updated->textInserted()));
        deliver(&safe);
    } else {
        const auto *changed = static_cast<QAccessibleValueChangeEvent *>(event);
        QAccessibleValueChangeEvent safe(event->object(), masked(changed->value().toString()));
        deliver(&safe);
    }
}

} // namespace

void installQuickAccessibility()
{
    // A second run would get maskingUpdateHandler back as the previous handler, and deliver would
    // then call it without end.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Qt asks the factory installed last first, so this one sees an item before Qt Quick's own
    // does.
    QAccessible::installFactory(wrappingFactory);
    previousHandler = QAccessible::installUpdateHandler(maskingUpdateHandler);
}
