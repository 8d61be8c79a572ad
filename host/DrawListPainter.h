#pragma once
class DrawList;
class QPainter;
class QRect;

// Paints a draw list in order with a painter in the view's logical pixels; view is the
// whole view, which a clearing covers. Pictures drawn at their own size or larger show each
// pixel as a whole block; smaller ones are filtered. The painter's clip limits the work.
void paintDrawList(QPainter& painter, const DrawList& list, const QRect& view);
