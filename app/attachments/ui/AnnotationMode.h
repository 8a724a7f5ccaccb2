#pragma once

namespace kavira {

// What a drag on the annotation canvas does. None pans (and the wheel zooms); the others draw.
enum class AnnotationMode
{
    None,
    Line,
    Rectangle,
    Drawing,
    Circle,
    Arrow,
    DashLine,
    Text
};

} // namespace kavira
