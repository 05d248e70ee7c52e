// A vertical list of fixed-height rows inside a clipping box. Rows are built when they come into
// view and dropped again when they are far out of it, so a long list costs only what is on screen.
// It scrolls under a dragging finger (and coasts on after a flick) and under the mouse wheel; it
// draws no background, no separators and no bar: only what the row builder puts in a row.
// Thread rule: event thread only. The view keeps a pointer to its runtime and must not outlive it.
#pragma once

#include "Display.h"
#include "Input.h"

#include <functional>
#include <map>
#include <memory>

namespace engine {

class Runtime;

struct TableViewOptions {
    float width = 300, height = 300;
    float rowHeight = 60;
    // Rows kept built beyond each edge of the view; rows twice as far out are dropped.
    int margin = 2;
    // Fills a freshly made row: a group with its origin at the row's top-left corner.
    std::function<void(Group& row, int index)> buildRow;
    // Hears every touch event the list receives, before the list acts on it. Returning true gives
    // the touch away: the list lets go of it and does not scroll for it.
    std::function<bool(TouchEvent&)> onTouch;
};

class TableView : public ClipGroup {
  public:
    TableView(Runtime& rt, TableViewOptions options);
    ~TableView() override;
    TableView(const TableView&) = delete;
    TableView& operator=(const TableView&) = delete;

    void setRowCount(int count);
    int rowCount() const { return rowCount_; }
    float rowHeight() const { return options_.rowHeight; }

    // 0 at the top, negative when scrolled down; kept within [-(rows × height - view height), 0].
    float scrollOffset() const { return offset_; }
    void scrollTo(float offset);
    void scrollBy(float dy) { scrollTo(offset_ + dy); }
    // Back to the first row at once, stopping any coasting.
    void scrollToTop();

    // Lets go of the touch it follows, if any, without coasting.
    void releaseTouch();
    // Whether it holds the touch it scrolls for.
    bool isTracking() const;
    // Coasting speed in units per ms; 0 when still.
    float velocity() const { return velocity_; }

    // The rows built now, by index (from 0).
    const std::map<int, std::shared_ptr<Group>>& builtRows() const { return rows_; }
    const std::shared_ptr<Group>& content() const { return content_; }

  private:
    bool onTouchEvent(TouchEvent& e);
    bool onWheel(const WheelEvent& e);
    void onFrame();
    void updateRows();
    float lowest() const;
    Runtime* rt_;
    TableViewOptions options_;
    std::shared_ptr<Group> content_;
    std::map<int, std::shared_ptr<Group>> rows_;
    int rowCount_ = 0;
    float offset_ = 0;
    int frameListener_ = 0, wheelListener_ = 0;
    float lastY_ = 0;
    double lastTime_ = 0, lastFrame_ = 0;
    float velocity_ = 0;
};

} // namespace engine
