export { WidgetLab } from './WidgetLab';
