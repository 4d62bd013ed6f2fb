#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

#include <vector>

namespace maralen {

// A small CPU rasteriser for triangle meshes with texture points and colours
// per vertex. Qt paints no textured meshes, and the page curl needs one.
// Triangles are filled without anti-aliasing (pixel centres inside or on an
// edge), attributes are interpolated affinely in screen space, and textures
// are sampled bilinearly with their edges clamped.
class TexturedMesh {
 public:
  struct Vertex {
    float x = 0;  // target pixels
    float y = 0;
    float s = 0;  // texture pixels
    float t = 0;
    QRgb color = 0xFFFFFFFF;  // not premultiplied
  };

  // How a vertex colour meets the paint.
  enum class Blend {
    // The texture's sample times the premultiplied colour: greys darken it,
    // a white with alpha fades it.
    Modulate,
    // The paint colour drawn source-over onto the colour: an opaque paint
    // hides the colour.
    PaintOverColor,
  };
  // How a finished pixel meets the target.
  enum class Write { SourceOver, Source };

  struct Pass {
    const std::vector<Vertex>* vertices = nullptr;  // three a triangle
    const QImage* texture = nullptr;                // ARGB32 premultiplied; Modulate only
    Blend blend = Blend::Modulate;
    QRgb paint = 0xFFFFFFFF;  // not premultiplied; PaintOverColor only
    Write write = Write::SourceOver;
  };

  TexturedMesh() = delete;

  // The pixel box that the triangles touch, cut to `bounds`; empty when they
  // touch none.
  static QRect pixelBounds(const std::vector<Vertex>& vertices, const QRect& bounds);
  // Draws the pass into `target` (ARGB32 premultiplied) within `clip`. Rows
  // are split across the worker threads when the area is large.
  static void draw(QImage& target, const Pass& pass, const QRect& clip);
};

}  // namespace maralen
