/** True only in the debug build, which carries the widget lab page. */
declare const __WIDGET_LAB__: boolean;
