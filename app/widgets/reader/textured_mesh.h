#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

#include <memory>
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
  // How a finished pixel meets the target. The two mixes blend it by
  // multiply or screen onto the pass's opaque paint, which must be what the
  // target holds there, keep `mix`/255 of that over the paint, as a painter
  // at that opacity would, and write the result: a pixel drawn twice, on an
  // edge that two triangles share, comes out the same.
  enum class Write { SourceOver, Source, MultiplyMix, ScreenMix };

  struct Pass {
    const std::vector<Vertex>* vertices = nullptr;  // three a triangle
    const QImage* texture = nullptr;                // ARGB32 premultiplied; Modulate only
    Blend blend = Blend::Modulate;
    QRgb paint = 0xFFFFFFFF;  // not premultiplied; PaintOverColor and the mixes
    Write write = Write::SourceOver;
    int mix = 255;  // the mixes only
  };

  TexturedMesh() = delete;

  // The pixel box that the triangles touch, cut to `bounds`; empty when they
  // touch none.
  static QRect pixelBounds(const std::vector<Vertex>& vertices, const QRect& bounds);
  // Draws the pass into `target` (ARGB32 premultiplied) within `clip`. Rows
  // are split across the worker threads when the area is large.
  static void draw(QImage& target, const Pass& pass, const QRect& clip);

  // Pixels left to right on one row; empty when right < left.
  struct Run {
    int left = 0;
    int right = -1;
    bool isEmpty() const { return right < left; }
  };

  // A pass with its triangles set up once, to be drawn in row bands, on
  // several threads at once if need be: each call writes only its rows.
  // The pass's vertices and texture must outlive it.
  class Prepared {
   public:
    Prepared() = default;
    Prepared(QImage& target, const Pass& pass, const QRect& clip);
    bool isEmpty() const { return !data_; }
    // The rows the triangles touch within the clip.
    int top() const;
    int bottom() const;
    // Draws rows firstRow..lastRow. With `skip`, the pixels of skip[y -
    // firstRow] on row y are left as they are (something opaque covers
    // them later); the others come out as without it.
    void drawRows(int firstRow, int lastRow, const Run* skip = nullptr) const;
    // Whether every pixel this pass writes is opaque and independent of
    // what the target held: then what lies beneath may be left undrawn.
    bool hides() const;
    // Draws as drawRows() and gives in covered[y - firstRow] the longest
    // run of pixels written on row y.
    void drawRowsCovering(int firstRow, int lastRow, Run* covered) const;

   private:
    struct Data;
    std::shared_ptr<const Data> data_;
  };
};

}  // namespace maralen
