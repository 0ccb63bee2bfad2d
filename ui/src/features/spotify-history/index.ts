export { ProfileBubble, RailProfileStack } from './RailProfileStack';
export { SpotifyHistoryCard, SpotifyHistoryView, SpotifyHistoryView as SpotifyHistoryScreen } from './SpotifyHistoryView';
