#include "ui/dialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QQuickItem>
#include <QScreen>
#include <QStyle>

#include "config/freedmemory.h"
#include "ui/quickaccessibility.h"
#include "ui/qmlbridge.h"
#include "ui/windowbackground.h"

OstrelQuickView::OstrelQuickView()
{
    // A hidden dialog gives its scene graph and graphics context back (the QML scene, with what
    // the user typed, stays); they are made again when it shows.
    setPersistentSceneGraph(false);
    setPersistentOpenGLContext(false);
}

bool OstrelQuickView::event(QEvent *e)
{
    // Hidden before the default handling runs, a closed dialog never counts as the last window.
    if (e->type() == QEvent::Close)
        hide();
    const bool handled = QQuickView::event(e);
    // By now the scene graph has been released.
    if (e->type() == QEvent::Hide)
        releaseFreedMemory();
    // Escape that no control took closes the window as its close button does.
    if (e->type() == QEvent::KeyPress && !e->isAccepted() && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return handled;
}

Dialog::Dialog(const QString &qmlUrl, QObject *parent)
    : QObject(parent)
    , qmlUrl(qmlUrl)
    , title(QCoreApplication::translate("QObject", "Ostrel"))
{
}

Dialog::~Dialog() = default;

void Dialog::show()
{
    if (!view)
        build();
    view->show();
    // Typing goes to the dialog that opens, where the window manager allows it.
    view->requestActivate();
}

void Dialog::hide()
{
    if (view)
        view->hide();
}

void Dialog::setTitle(const QString &title)
{
    this->title = title;
    if (view)
        view->setTitle(title);
}

void Dialog::relayRootSignal(const char *rootSignal, const char *method)
{
    relays.append(Relay{rootSignal, method});
}

void Dialog::build()
{
    view = std::make_unique<OstrelQuickView>();
    installQuickAccessibility();
    view->setSource(QUrl(qmlUrl));
    if (view->status() != QQuickView::Ready) {
        for (const QQmlError &error : view->errors())
            qWarning().noquote() << "Cannot load" << qmlUrl << ":" << error.toString();
    }

    view->setFlag(Qt::CustomizeWindowHint, true);
    view->setFlag(Qt::WindowSystemMenuHint, true);
    view->setFlag(Qt::WindowTitleHint, true);
    view->setFlag(Qt::WindowCloseButtonHint, true);

    const QSize size = view->size();
    const QScreen *screen = view->screen();
    if (screen && !size.isEmpty()) {
        view->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, screen->availableGeometry()));
        view->setMinimumSize(size);
        view->setMaximumSize(size);
    }

    rootItem = view->rootObject();
    view->setTitle(title);
    // Until its first frame, the window shows the scene's backdrop (its first item's colour).
    const auto *root = qobject_cast<const QQuickItem *>(rootItem);
    if (root && !root->childItems().isEmpty()) {
        const QColor backdrop = root->childItems().constFirst()->property("color").value<QColor>();
        if (backdrop.isValid()) {
            view->setColor(backdrop);
            setNativeBackground(*view, backdrop);
        }
    }

    // Kept values go in before the root's signals are relayed, so that bringing them in tells
    // nothing a second time.
    for (int i = 0; i < keptValues.size();) {
        if (QObject *item = builtItem(keptValues.at(i).objectName)) {
            item->setProperty(keptValues.at(i).property.constData(), keptValues.at(i).value);
            keptValues.remove(i);
        } else {
            ++i; // an item the scene lacks keeps its value here
        }
    }
    for (const Relay &relay : qAsConst(relays))
        connectQmlSignal(rootItem, relay.rootSignal, this, relay.method);
}

namespace {

QQuickItem *findDescendant(const QQuickItem *parent, const QString &objectName)
{
    const auto children = parent->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName() == objectName)
            return child;
        if (QQuickItem *found = findDescendant(child, objectName))
            return found;
    }
    return nullptr;
}

} // namespace

QObject *Dialog::findItem(const QString &objectName)
{
    if (!view)
        build();
    return descendant(objectName);
}

QObject *Dialog::descendant(const QString &objectName) const
{
    const auto *root = qobject_cast<const QQuickItem *>(rootItem);
    return root ? findDescendant(root, objectName) : nullptr;
}

QObject *Dialog::builtItem(const QString &objectName) const
{
    return objectName.isEmpty() ? rootItem : descendant(objectName);
}

int Dialog::keptIndex(const QString &objectName, const char *property) const
{
    for (int i = 0; i < keptValues.size(); ++i) {
        if (keptValues.at(i).objectName == objectName && keptValues.at(i).property == property)
            return i;
    }
    return -1;
}

void Dialog::setItemValue(const QString &objectName, const char *property, const QVariant &value)
{
    if (QObject *item = builtItem(objectName)) {
        item->setProperty(property, value);
        return;
    }
    // The latest value goes last, so the scene receives them in the order of their last setting.
    const int index = keptIndex(objectName, property);
    if (index >= 0)
        keptValues.remove(index);
    keptValues.append(KeptValue{objectName, property, value});
}

QVariant Dialog::itemValue(const QString &objectName, const char *property)
{
    if (!view && keptIndex(objectName, property) < 0)
        build();
    if (const QObject *item = builtItem(objectName))
        return item->property(property);
    const int index = keptIndex(objectName, property);
    return index >= 0 ? keptValues.at(index).value : QVariant();
}
