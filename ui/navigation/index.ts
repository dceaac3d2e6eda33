export { default as FriendsPage } from './FriendsPage';
