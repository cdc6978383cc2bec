#include "ui/dialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQuickItem>
#include <QScreen>
#include <QStyle>

bool OstrelQuickView::event(QEvent *e)
{
    // Hidden before the default handling runs, a closed dialog never counts as the last window.
    if (e->type() == QEvent::Close)
        hide();
    return QQuickView::event(e);
}

Dialog::Dialog(const QString &qmlUrl, QObject *parent)
    : QObject(parent)
{
    view.setSource(QUrl(qmlUrl));
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError &error : view.errors())
            qWarning().noquote() << "Cannot load" << qmlUrl << ":" << error.toString();
    }

    view.setFlag(Qt::CustomizeWindowHint, true);
    view.setFlag(Qt::WindowSystemMenuHint, true);
    view.setFlag(Qt::WindowTitleHint, true);
    view.setFlag(Qt::WindowCloseButtonHint, true);

    const QSize size = view.size();
    const QScreen *screen = view.screen();
    if (screen && !size.isEmpty()) {
        view.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, screen->availableGeometry()));
        view.setMinimumSize(size);
        view.setMaximumSize(size);
    }

    rootItem = view.rootObject();
    view.setTitle(QCoreApplication::translate("QObject", "Ostrel"));
}

void Dialog::show()
{
    view.show();
}

void Dialog::hide()
{
    view.hide();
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

QObject *Dialog::findItem(const QString &objectName) const
{
    const auto *root = qobject_cast<const QQuickItem *>(rootItem);
    return root ? findDescendant(root, objectName) : nullptr;
}
