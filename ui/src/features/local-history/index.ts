export { LocalHistoryCard, LocalHistoryScreen, LocalHistoryView, setOpenLocalHandler } from './LocalHistoryView';
