#pragma once

#include "attachments/ui/AnnotationMode.h"

#include <QColor>
#include <QGraphicsView>
#include <QImage>
#include <QList>
#include <QPointF>

#include <optional>

class QGraphicsItem;
class QGraphicsPixmapItem;
class QGraphicsTextItem;

namespace kavira {

// A picture to draw on: lines, rectangles, free-hand strokes, circles, arrows, dashed lines and
// texts in a colour and a brush size, each drawing one step that undo takes back. Scene
// coordinates are the picture's own pixels, so the export has the picture's size whatever the
// view's size or zoom. The picture is fitted into the view; the wheel zooms (in the drawing modes
// with Ctrl held, where the plain wheel scrolls) between the fitted size and eight times it, and a
// drag pans in mode None.
//
// The brush size counts pixels of the nominal 600 x 900 editor area with the picture fitted into
// it: a line of size 2 looks 2 pixels wide there, and is correspondingly wider in a large picture.
// Texts are 8 + 10 x size such pixels high.
class AnnotationCanvas : public QGraphicsView
{
    Q_OBJECT

public:
    static constexpr QRgb kStartColour = 0xFF4CAF50;
    static constexpr int kStartBrushSize = 2;
    static constexpr int kNominalWidth = 600;
    static constexpr int kNominalHeight = 900;
    static constexpr qreal kMaxZoom = 8.0;

    explicit AnnotationCanvas(QWidget* parent = nullptr);
    ~AnnotationCanvas() override;

    // A new picture to draw on; the drawings and the undo history are dropped.
    void setPicture(const QImage& picture);
    // Another picture in place of this one (opened or pasted): the drawings go with the old
    // picture, and undo brings both back.
    void replacePicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }

    AnnotationMode mode() const { return m_mode; }
    void setMode(AnnotationMode mode);
    const QColor& colour() const { return m_colour; }
    void setColour(const QColor& colour);
    int brushSize() const { return m_brushSize; }
    void setBrushSize(int size);
    // Picture pixels per pixel of brush size.
    qreal brushUnit() const;

    bool canUndo() const { return !m_history.isEmpty(); }
    void undo();
    // Takes every drawing off the picture, as one step that undo takes back.
    void clearAll();
    bool hasDrawings() const;

    // A text is being typed; finishText() places it (an empty one is dropped).
    bool editingText() const { return m_editedText != nullptr; }
    QGraphicsTextItem* editedText() const { return m_editedText; }
    void finishText();

    // The picture with every drawing, at the picture's own pixel size.
    QImage render() const;
    // render() as PNG bytes; none when there is no picture.
    std::optional<QByteArray> exportPng() const;

    // The view's scale over the fitted one (1 = the whole picture in view).
    qreal zoom() const { return m_zoom; }
    void setZoom(qreal zoom);

Q_SIGNALS:
    void historyChanged();
    void modeChanged(kavira::AnnotationMode mode);
    void textEditingChanged(bool editing);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // One undoable step: a drawing added, the drawings cleared, or the picture replaced (with the
    // drawings it had, hidden until the step is undone).
    struct Step
    {
        enum class Kind
        {
            Add,
            Clear,
            Picture
        };
        Kind kind = Kind::Add;
        QList<QGraphicsItem*> items;
        QImage picture;
    };

    QList<QGraphicsItem*> visibleDrawings() const;
    void push(Step step);
    void dropDrawings();
    void showPicture(const QImage& picture);
    void applyZoom();
    QPen pen() const;
    QPointF clampToPicture(QPointF point) const;
    void startShape(QPointF at);
    void updateShape(QPointF to);
    void endShape();
    void startText(QPointF at);

    QGraphicsScene* m_scene = nullptr;
    QGraphicsPixmapItem* m_pictureItem = nullptr;
    QImage m_picture;
    AnnotationMode m_mode = AnnotationMode::Line;
    QColor m_colour = QColor::fromRgba(kStartColour);
    int m_brushSize = kStartBrushSize;
    qreal m_zoom = 1.0;
    QList<Step> m_history;
    QGraphicsItem* m_shape = nullptr; // the drawing under the mouse
    QPointF m_start;
    QGraphicsTextItem* m_editedText = nullptr;
    qreal m_nextZ = 1.0;
};

} // namespace kavira
