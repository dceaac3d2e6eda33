/** The application root; the session, navigation and chat areas are composed here. */
export default function App() {
  return <div className="app-root" />;
}
