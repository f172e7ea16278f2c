# Written by scripts/unity-groups from a build compiled one source at a time; the
# sources of a group (one string, split at the blanks) define no file-local name in
# common. A source not listed compiles alone.
set(GRANIVO_UNITY_GROUPS
  "kit/desktop_sheet_content.cpp kit/granivo_desktop_sheet_panel_host.cpp kit/granivo_desktop_sheet_stack.cpp kit/kit_accessibility.cpp kit/kit_focus.cpp kit/nuvex_bar_chart.cpp kit/nuvex_bottom_sheet.cpp kit/nuvex_date_field.cpp"
  "kit/granivo_desktop_layout.cpp kit/nuvex_entrance.cpp kit/nuvex_slider.cpp kit/nuvex_switch.cpp kit/nuvex_text_field.cpp kit/scroll_edge_arrows.cpp kit/top_notification.cpp kit/wrap_row_layout.cpp"
  "kit/nuvex_button.cpp kit/nuvex_divider.cpp kit/nuvex_swipe_action.cpp kit/nuvex_theme.cpp kit/nuvex_value_slider.cpp"
  "kit/nuvex_list_tile.cpp"
  "kit/nuvex_card.cpp"
  "kit/nuvex_section_header.cpp"
)
