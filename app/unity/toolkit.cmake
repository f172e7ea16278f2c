# Written by scripts/unity-groups from a build compiled one source at a time; the
# sources of a group (one string, split at the blanks) define no file-local name in
# common. A source not listed compiles alone.
set(GRANIVO_UNITY_GROUPS
  "toolkit/haptics.cpp toolkit/home_render_stats.cpp toolkit/image_loader.cpp toolkit/page_stack.cpp toolkit/scale_effect.cpp toolkit/text_scale.cpp toolkit/velocity_tracker.cpp"
  "toolkit/animation.cpp"
  "toolkit/glyph.cpp"
  "toolkit/interactive_widget.cpp"
  "toolkit/painting.cpp"
  "toolkit/elided_label.cpp"
  "toolkit/text_fit.cpp"
  "toolkit/scheduling.cpp"
  "toolkit/plain_text_labels.cpp"
)
