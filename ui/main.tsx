import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './resources/styles.css';
import './resources/i18n';
import './core/store';
import App from './app/App';
import { keepStyleEventsOut } from './app/styleEvents';

keepStyleEventsOut();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
