/*
 * Gathers segments and their end pixels in one shared batch that DrawLine fills and FlushLines
 * empties, drawing with the GL state current at the flush.
 */
#include "line_batch.h"

#include "platform.h"

#include <SDL3/SDL_opengl.h>

namespace {

constexpr int BatchLines = 4096;

// Batched geometry: (x, y) pairs.
struct LineBatch {
    float lineVertices[BatchLines * 4];
    float pointVertices[BatchLines * 2];
    int lineCount;
    int pointCount;
};

LineBatch batch;

} // namespace

void FlushLines() {
    if (batch.lineCount > 0) {
        glVertexPointer(2, GL_FLOAT, 0, batch.lineVertices);
        glDrawArrays(GL_LINES, 0, batch.lineCount * 2);
    }
    if (batch.pointCount > 0) {
        glVertexPointer(2, GL_FLOAT, 0, batch.pointVertices);
        glDrawArrays(GL_POINTS, 0, batch.pointCount);
    }
    batch.lineCount = 0;
    batch.pointCount = 0;
}

void SetLineWidth(float width) {
    // The width applies to a whole draw call, so lines already batched must go out under the old
    // one.
    FlushLines();
    glLineWidth(width);
}

void DrawLine(float x1, float y1, float x2, float y2, int lastPixel) {
    // Checked before writing: the 4097th line flushes and starts again at index 0.
    if (batch.lineCount == BatchLines || batch.pointCount == BatchLines) FlushLines();
    float *line = &batch.lineVertices[batch.lineCount++ * 4];
    // Half a unit moves whole coordinates to pixel centres: (10, 20) becomes (10.5, 20.5).
    line[0] = x1 + 0.5f;
    line[1] = y1 + 0.5f;
    line[2] = x2 + 0.5f;
    line[3] = y2 + 0.5f;
    // GL_LINES leaves out a segment's final pixel; a point there fills it.
    if (lastPixel != 0) {
        float *point = &batch.pointVertices[batch.pointCount++ * 2];
        point[0] = line[2];
        point[1] = line[3];
    }
}

void Cls() {
    // Lines still batched would be cleared away at once: drop them.
    batch.lineCount = 0;
    batch.pointCount = 0;
    glClear(GL_COLOR_BUFFER_BIT);
}
