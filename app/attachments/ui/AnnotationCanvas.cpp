/*
 * Shows a picture fitted to the viewport and lets the user draw shapes and text over it, as items
 * of one scene whose coordinates are picture pixels. A drag runs through startShape, updateShape
 * and endShape, a typed text through startText and finishText, and each item that is kept becomes
 * a step in m_history. Clearing or replacing the picture only hides the drawings, so undo() can
 * show them again. undo(), clearAll() and replacePicture() first call finishText(), which gives a
 * text being typed its own step. render() paints the same scene at picture size, whatever the
 * zoom.
 */
#include "attachments/ui/AnnotationCanvas.h"

#include "attachments/ui/PictureFile.h"
#include "shell/ui/Theme.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kavira {

namespace {

constexpr int kMaxBrushSize = 50;

// The path of an arrow from start to end: the shaft and a filled head whose size follows the pen.
QPainterPath arrowPath(QPointF start, QPointF end, qreal penWidth)
{
    QPainterPath path;
    const QLineF shaft(start, end);
    // Without a length there is no direction for the head, so the path stays empty.
    if (shaft.length() <= 0) {
        return path;
    }
    // Four pen widths, but at least 12 and never longer than the arrow itself: a pen of 2 gives
    // 12, a pen of 5 gives 20, and on an arrow only 15 long that 20 becomes 15.
    const qreal headLength = std::min(std::max(4.0 * penWidth, 12.0), shaft.length());
    QLineF back(end, start);
    back.setLength(headLength);
    QLineF left = back;
    left.setAngle(back.angle() + 25);
    QLineF right = back;
    right.setAngle(back.angle() - 25);
    // The shaft stops inside the head, so its round cap does not show beyond the tip.
    QLineF body(start, end);
    // For an arrow 100 long with a head of 20, the shaft ends at 88, under the filled head.
    body.setLength(shaft.length() - headLength * 0.6);
    path.moveTo(body.p1());
    path.lineTo(body.p2());
    path.moveTo(end);
    path.lineTo(left.p2());
    path.lineTo(right.p2());
    path.closeSubpath();
    return path;
}

// The press point is the centre and the mouse sets the radius: from (50, 50) to (53, 54) the
// radius is 5 and the square starts at (45, 45) with sides of 10.
QRectF circleAround(QPointF centre, QPointF rim)
{
    const qreal radius = QLineF(centre, rim).length();
    return QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
}

} // namespace

AnnotationCanvas::AnnotationCanvas(QWidget* parent) : QGraphicsView(parent)
{
    m_scene = new QGraphicsScene(this);
    setScene(m_scene);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // With no anchor the view does not scroll by itself when the transform changes; wheelEvent()
    // corrects the scroll position on its own.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setAlignment(Qt::AlignCenter);
    // The mode is unchanged here, so no signal goes out; the call only sets the drag mode and
    // cursor that belong to it.
    setMode(m_mode);
}

AnnotationCanvas::~AnnotationCanvas() = default;

void AnnotationCanvas::setPicture(const QImage& picture)
{
    // A text being typed is deleted directly, since finishText() would record a step for a history
    // that is cleared just below.
    if (m_editedText) {
        delete m_editedText;
        m_editedText = nullptr;
        Q_EMIT textEditingChanged(false);
    }
    // Hidden items go as well. They are referred to only by the steps, so the drawings and the
    // history have to be dropped together.
    dropDrawings();
    m_history.clear();
    showPicture(picture);
    Q_EMIT historyChanged();
}

// Unlike setPicture(), this can be undone: the step keeps the old image and the drawings that were
// visible on it. Drawings hidden by an earlier clear are not listed, so undoing this step leaves
// them hidden.
void AnnotationCanvas::replacePicture(const QImage& picture)
{
    finishText();
    Step step;
    step.kind = Step::Kind::Picture;
    step.items = visibleDrawings();
    step.picture = m_picture;
    for (QGraphicsItem* item : step.items) {
        item->setVisible(false);
    }
    showPicture(picture);
    push(std::move(step));
}

void AnnotationCanvas::showPicture(const QImage& picture)
{
    m_picture = picture;
    if (!m_pictureItem) {
        m_pictureItem = new QGraphicsPixmapItem;
        m_pictureItem->setTransformationMode(Qt::SmoothTransformation);
        m_pictureItem->setZValue(0);
        m_scene->addItem(m_pictureItem);
    }
    m_pictureItem->setPixmap(QPixmap::fromImage(picture));
    // The scene is exactly as large as the picture, so scene coordinates are picture pixels and
    // render() can map them one to one.
    m_scene->setSceneRect(QRectF(QPointF(0, 0), QSizeF(picture.size())));
    m_zoom = 1.0;
    applyZoom();
}

void AnnotationCanvas::setMode(AnnotationMode mode)
{
    // Leaving text mode places the text being typed. Choosing text mode again leaves it open.
    if (mode != AnnotationMode::Text) {
        finishText();
    }
    const bool changed = mode != m_mode;
    m_mode = mode;
    // Without a drawing mode the left button drags the view; in the other modes it has to be free
    // for drawing.
    setDragMode(mode == AnnotationMode::None ? QGraphicsView::ScrollHandDrag : QGraphicsView::NoDrag);
    if (mode == AnnotationMode::Text) {
        viewport()->setCursor(Qt::IBeamCursor);
    } else if (mode != AnnotationMode::None) {
        viewport()->setCursor(Qt::CrossCursor);
    }
    if (changed) {
        Q_EMIT modeChanged(mode);
    }
}

void AnnotationCanvas::setColour(const QColor& colour)
{
    if (!colour.isValid()) {
        return;
    }
    m_colour = colour;
    if (m_editedText) {
        m_editedText->setDefaultTextColor(colour);
    }
}

void AnnotationCanvas::setBrushSize(int size)
{
    m_brushSize = std::clamp(size, 1, kMaxBrushSize);
    if (m_editedText) {
        QFont font = m_editedText->font();
        // The same formula as in startText(), so a text being typed follows the brush just as a
        // new one would.
        font.setPixelSize(std::max(1, qRound((8 + 10 * m_brushSize) * brushUnit())));
        m_editedText->setFont(font);
    }
}

// Picture pixels per nominal screen pixel, which makes a brush look alike on small and large
// pictures. If a picture must shrink to 0.5 to fit the nominal size, the unit is 2 and a brush of
// 3 draws 6 picture pixels wide.
qreal AnnotationCanvas::brushUnit() const
{
    if (m_picture.isNull()) {
        return 1.0;
    }
    const qreal fitted =
        std::min(qreal(kNominalWidth) / m_picture.width(), qreal(kNominalHeight) / m_picture.height());
    return 1.0 / fitted;
}

QPen AnnotationCanvas::pen() const
{
    QPen pen(m_colour, m_brushSize * brushUnit(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (m_mode == AnnotationMode::DashLine) {
        pen.setStyle(Qt::DashLine);
        // Round caps would lengthen each dash at both ends and eat into the gaps.
        pen.setCapStyle(Qt::FlatCap);
    }
    return pen;
}

QList<QGraphicsItem*> AnnotationCanvas::visibleDrawings() const
{
    QList<QGraphicsItem*> drawings;
    for (QGraphicsItem* item : m_scene->items(Qt::AscendingOrder)) {
        // Leaves out the picture, the text still being typed and whatever is already hidden;
        // ascending order lists the lowest item first.
        if (item != m_pictureItem && item != m_editedText && !item->parentItem() && item->isVisible()) {
            drawings << item;
        }
    }
    return drawings;
}

bool AnnotationCanvas::hasDrawings() const
{
    return !visibleDrawings().isEmpty();
}

void AnnotationCanvas::push(Step step)
{
    m_history.append(std::move(step));
    Q_EMIT historyChanged();
}

void AnnotationCanvas::dropDrawings()
{
    for (QGraphicsItem* item : m_scene->items()) {
        // Goes through all items, hidden ones included, and spares only the picture.
        if (item != m_pictureItem && !item->parentItem()) {
            delete item;
        }
    }
    m_shape = nullptr;
}

// Takes back the latest step. A text being typed is placed first, so undo removes that text; an
// empty one is simply dropped and the step before it is undone.
void AnnotationCanvas::undo()
{
    finishText();
    if (m_history.isEmpty()) {
        return;
    }
    Step step = m_history.takeLast();
    switch (step.kind) {
    case Step::Kind::Add:
        // Deleting is possible because steps are undone strictly last to first: a later clear or
        // picture change that listed these items has already been taken off the history.
        qDeleteAll(step.items);
        break;
    case Step::Kind::Picture:
        showPicture(step.picture);
        // A replaced picture also hid its drawings, so after the old image is back they are shown
        // exactly as for a clear.
        [[fallthrough]];
    case Step::Kind::Clear:
        for (QGraphicsItem* item : step.items) {
            item->setVisible(true);
        }
        break;
    }
    Q_EMIT historyChanged();
}

void AnnotationCanvas::clearAll()
{
    finishText();
    Step step;
    step.kind = Step::Kind::Clear;
    step.items = visibleDrawings();
    // With nothing visible no step is recorded, so undo never has a clear without effect to take
    // back.
    if (step.items.isEmpty()) {
        return;
    }
    for (QGraphicsItem* item : step.items) {
        item->setVisible(false);
    }
    push(std::move(step));
}

// Keeps a point inside the picture: on one 200 wide, x = -5 becomes 0 and x = 230 becomes 200. A
// drag may leave the picture, but its points stay on the edge.
QPointF AnnotationCanvas::clampToPicture(QPointF point) const
{
    return QPointF(std::clamp(point.x(), 0.0, qreal(m_picture.width())),
                   std::clamp(point.y(), 0.0, qreal(m_picture.height())));
}

// Creates the item for the current mode with no extent yet; updateShape() stretches it as the
// mouse moves. The pen is fixed now, so later brush or colour changes do not alter the item.
void AnnotationCanvas::startShape(QPointF at)
{
    m_start = at;
    const QPen linePen = pen();
    switch (m_mode) {
    case AnnotationMode::Line:
    case AnnotationMode::DashLine:
        m_shape = new QGraphicsLineItem(QLineF(at, at));
        static_cast<QGraphicsLineItem*>(m_shape)->setPen(linePen);
        break;
    case AnnotationMode::Rectangle: {
        auto* rect = new QGraphicsRectItem(QRectF(at, at));
        rect->setPen(linePen);
        m_shape = rect;
        break;
    }
    case AnnotationMode::Circle: {
        auto* circle = new QGraphicsEllipseItem(QRectF(at, at));
        circle->setPen(linePen);
        m_shape = circle;
        break;
    }
    case AnnotationMode::Drawing: {
        QPainterPath path(at);
        path.lineTo(at); // a click alone leaves a dot
        auto* stroke = new QGraphicsPathItem(path);
        stroke->setPen(linePen);
        m_shape = stroke;
        break;
    }
    case AnnotationMode::Arrow: {
        auto* arrow = new QGraphicsPathItem;
        arrow->setPen(linePen);
        arrow->setBrush(m_colour);
        m_shape = arrow;
        break;
    }
    case AnnotationMode::None:
    case AnnotationMode::Text:
        return;
    }
    // The rising value stacks each new item above the earlier ones.
    m_shape->setZValue(m_nextZ++);
    m_scene->addItem(m_shape);
}

void AnnotationCanvas::updateShape(QPointF to)
{
    switch (m_mode) {
    case AnnotationMode::Line:
    case AnnotationMode::DashLine:
        static_cast<QGraphicsLineItem*>(m_shape)->setLine(QLineF(m_start, to));
        break;
    case AnnotationMode::Rectangle:
        // Dragging up or to the left gives a negative width or height; normalizing swaps the
        // corners so that the rectangle is valid.
        static_cast<QGraphicsRectItem*>(m_shape)->setRect(QRectF(m_start, to).normalized());
        break;
    case AnnotationMode::Circle:
        static_cast<QGraphicsEllipseItem*>(m_shape)->setRect(circleAround(m_start, to));
        break;
    case AnnotationMode::Drawing: {
        auto* stroke = static_cast<QGraphicsPathItem*>(m_shape);
        QPainterPath path = stroke->path();
        // Free drawing adds to the path, while the other shapes are recomputed from the start
        // point and the current one.
        path.lineTo(to);
        stroke->setPath(path);
        break;
    }
    case AnnotationMode::Arrow: {
        auto* arrow = static_cast<QGraphicsPathItem*>(m_shape);
        arrow->setPath(arrowPath(m_start, to, arrow->pen().widthF()));
        break;
    }
    case AnnotationMode::None:
    case AnnotationMode::Text:
        break;
    }
}

// Ends the drag that mouseReleaseEvent() has found in progress. The shape is either deleted as a
// mere click or pushed as one undo step, which then refers to an item the scene holds.
void AnnotationCanvas::endShape()
{
    QGraphicsItem* shape = std::exchange(m_shape, nullptr);
    // A click without a drag draws nothing, except a dot in free drawing.
    if (m_mode != AnnotationMode::Drawing &&
        shape->boundingRect().width() <= 2 * pen().widthF() + brushUnit() &&
        shape->boundingRect().height() <= 2 * pen().widthF() + brushUnit()) {
        delete shape;
        return;
    }
    push(Step{Step::Kind::Add, {shape}, QImage()});
}

void AnnotationCanvas::startText(QPointF at)
{
    auto* text = new QGraphicsTextItem;
    QFont font = text->font();
    // A brush of 3 with a unit of 2 gives (8 + 30) * 2 = 76 picture pixels.
    const int pixelSize = std::max(1, qRound((8 + 10 * m_brushSize) * brushUnit()));
    font.setPixelSize(pixelSize);
    text->setFont(font);
    text->setDefaultTextColor(m_colour);
    // Without the margin the text starts exactly at the item's position, which the offset below
    // counts on.
    text->document()->setDocumentMargin(0);
    // The click marks the middle of the first line's left end.
    text->setPos(at - QPointF(0, pixelSize * 0.6));
    text->setZValue(m_nextZ++);
    text->setTextInteractionFlags(Qt::TextEditorInteraction);
    m_scene->addItem(text);
    m_editedText = text;
    // Both are needed for typing: the view must have the keyboard focus and, within the scene, the
    // text item.
    setFocus(Qt::MouseFocusReason);
    m_scene->setFocusItem(text);
    Q_EMIT textEditingChanged(true);
}

void AnnotationCanvas::finishText()
{
    // The member is cleared first, so a nested call finds nothing to finish, and visibleDrawings()
    // counts the text as a drawing from here on.
    QGraphicsTextItem* text = std::exchange(m_editedText, nullptr);
    if (!text) {
        return;
    }
    QTextCursor cursor = text->textCursor();
    // A selection left in place would be painted as a highlight in the picture.
    cursor.clearSelection();
    text->setTextCursor(cursor);
    text->setTextInteractionFlags(Qt::NoTextInteraction);
    text->clearFocus();
    // A text of blanks only is dropped without a step, so undo does not stop at something
    // invisible.
    if (text->toPlainText().trimmed().isEmpty()) {
        delete text;
    } else {
        push(Step{Step::Kind::Add, {text}, QImage()});
    }
    Q_EMIT textEditingChanged(false);
}

QImage AnnotationCanvas::render() const
{
    if (m_picture.isNull()) {
        return QImage();
    }
    QImage out(m_picture.size(), QImage::Format_RGB32);
    out.fill(Qt::white); // a transparent picture lies on white
    QPainter painter(&out);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::TextAntialiasing);
    const QRectF whole(QPointF(0, 0), QSizeF(m_picture.size()));
    // Source and target are the same rectangle, so one scene unit becomes one output pixel,
    // independent of the zoom and window size on screen.
    m_scene->render(&painter, whole, whole, Qt::IgnoreAspectRatio);
    painter.end();
    return out;
}

std::optional<QByteArray> AnnotationCanvas::exportPng() const
{
    const QImage finished = render();
    if (finished.isNull()) {
        return std::nullopt;
    }
    return PictureFile::encodePng(finished);
}

void AnnotationCanvas::setZoom(qreal zoom)
{
    // Zoom 1 is the whole picture fitted to the view, and nothing smaller is allowed.
    m_zoom = std::clamp(zoom, 1.0, kMaxZoom);
    applyZoom();
}

void AnnotationCanvas::applyZoom()
{
    if (m_picture.isNull() || viewport()->width() <= 0 || viewport()->height() <= 0) {
        return;
    }
    // The tighter side decides: a 1600 x 900 picture in an 800 x 600 viewport fits at min(0.5,
    // 0.67) = 0.5, and a zoom of 2 then shows it at full size. The transform is replaced, not
    // multiplied, so repeated calls do not add up.
    const qreal fitted = std::min(qreal(viewport()->width()) / m_picture.width(),
                                  qreal(viewport()->height()) / m_picture.height());
    setTransform(QTransform::fromScale(fitted * m_zoom, fitted * m_zoom));
}

bool AnnotationCanvas::event(QEvent* event)
{
    // Tab leaves the picture for the next control, as everywhere in the window (the graphics view
    // would hand it to its scene and keep the focus); a text being typed is placed first.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            finishText();
            // Backtab and Tab with Shift both give false and so move the focus backwards.
            focusNextPrevChild(key == Qt::Key_Tab &&
                               !(static_cast<QKeyEvent*>(event)->modifiers() & Qt::ShiftModifier));
            event->accept();
            return true;
        }
    }
    return QGraphicsView::event(event);
}

void AnnotationCanvas::mousePressEvent(QMouseEvent* event)
{
    const QPointF at = mapToScene(event->position().toPoint());
    if (event->button() == Qt::LeftButton && m_mode != AnnotationMode::None && !m_picture.isNull()) {
        // A click inside the text being typed belongs to that text. A click elsewhere places it
        // and, in text mode, starts the next one at that point.
        if (m_editedText && m_editedText->sceneBoundingRect().contains(at)) {
            QGraphicsView::mousePressEvent(event); // moves the text cursor
            return;
        }
        finishText();
        if (m_mode == AnnotationMode::Text) {
            startText(clampToPicture(at));
        } else {
            startShape(clampToPicture(at));
        }
        event->accept();
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void AnnotationCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (m_shape) {
        updateShape(clampToPicture(mapToScene(event->position().toPoint())));
        event->accept();
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void AnnotationCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_shape && event->button() == Qt::LeftButton) {
        // The release position is applied too, since it may differ from that of the last move
        // event.
        updateShape(clampToPicture(mapToScene(event->position().toPoint())));
        endShape();
        event->accept();
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void AnnotationCanvas::wheelEvent(QWheelEvent* event)
{
    // Without a drawing mode the wheel alone zooms; while drawing it scrolls, and Ctrl makes it
    // zoom.
    if (m_mode != AnnotationMode::None && !(event->modifiers() & Qt::ControlModifier)) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    // Zoom about the point under the mouse: it stays where it is on the screen.
    const QPoint mouse = event->position().toPoint();
    const QPointF under = mapToScene(mouse);
    // The power makes steps multiply, so equal turns forward and back cancel out within the
    // limits. An angle of 120 gives about 1.2.
    setZoom(m_zoom * std::pow(1.0015, event->angleDelta().y()));
    // How far the point drifted from the mouse because of the zoom; scrolling by that distance
    // brings it back, as far as the scroll range allows.
    const QPoint moved = mapFromScene(under) - mouse;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + moved.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + moved.y());
    event->accept();
}

void AnnotationCanvas::keyPressEvent(QKeyEvent* event)
{
    if (m_editedText) {
        // Enter places the text (Shift+Enter starts a new line), Escape too; every other key goes
        // to the text, and none leaves the canvas for the dialog.
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (event->key() == Qt::Key_Escape || (enter && !(event->modifiers() & Qt::ShiftModifier))) {
            finishText();
        } else {
            QGraphicsView::keyPressEvent(event);
        }
        event->accept();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_Plus:
        // Equal is accepted as well because on many keyboards plus shares its key and needs Shift.
        case Qt::Key_Equal:
            setZoom(m_zoom * 1.25);
            event->accept();
            return;
        case Qt::Key_Minus:
            setZoom(m_zoom / 1.25);
            event->accept();
            return;
        case Qt::Key_0:
            setZoom(1.0);
            event->accept();
            return;
        default:
            break;
        }
    }
    QGraphicsView::keyPressEvent(event);
}

void AnnotationCanvas::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // Refits the picture to the new size and keeps the user's zoom factor on top of it.
    applyZoom();
}

void AnnotationCanvas::showEvent(QShowEvent* event)
{
    QGraphicsView::showEvent(event);
    applyZoom();
}

void AnnotationCanvas::paintEvent(QPaintEvent* event)
{
    QGraphicsView::paintEvent(event);
    if (hasFocus()) {
        // The keyboard is here (zoom keys, undo, paste, typing): the kit's focus ring shows it.
        QPainter painter(viewport());
        painter.setPen(QPen(Theme::instance().colors().focusRing, 2));
        // Moved in by 1, half of the pen's width of 2, so the ring is not cut off at the
        // viewport's edge.
        painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
    }
}

void AnnotationCanvas::focusInEvent(QFocusEvent* event)
{
    QGraphicsView::focusInEvent(event);
    // The ring is drawn in paintEvent(), so a change of focus needs a repaint of the whole
    // viewport to show or remove it.
    viewport()->update();
}

void AnnotationCanvas::focusOutEvent(QFocusEvent* event)
{
    QGraphicsView::focusOutEvent(event);
    viewport()->update();
}

} // namespace kavira
